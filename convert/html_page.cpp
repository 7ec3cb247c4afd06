/*
 * Builds an HTML page that shows a sampled grid as text inside one pre element. The opening and
 * closing come back as strings, while the rows between them are written to the output cell by
 * cell. CharacterPass drives the rows through Cell and RowEnd, which share the colour of the span
 * now open. The page is complete only when opening, rows and closing are written in that order.
 */
#include "convert/html_page.h"

#include "base/utf8.h"
#include "convert/ascii_document.h"

namespace glyphcast {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Two hex digits per channel, high nibble first: a red of 165 (0xA5) gives "A5".
void AppendColourCode(std::string& out, Colour colour) {
    out += '#';
    for (uint32_t channel : {RedOf(colour), GreenOf(colour), BlueOf(colour)}) {
        out += kHexDigits[channel >> 4];
        out += kHexDigits[channel & 0xF];
    }
}

}  // namespace

std::string EscapeHtmlTitle(const std::string& utf8) {
    // Control characters (a name may hold a line end, ESC or BEL) have no place in a title;
    // each shows as a replacement character instead.
    std::string shown;
    size_t pos = 0;
    while (pos < utf8.size()) {
        const size_t start = pos;
        // Moves pos past the character it decodes, so start to pos spans that character's bytes.
        const char32_t code = NextCodePoint(utf8, pos);
        const bool control = code < 0x20 || (code >= 0x7F && code <= 0x9F);
        shown += control ? std::string("\xEF\xBF\xBD") : utf8.substr(start, pos - start);
    }
    return EscapeHtmlText(shown);
}

std::string HtmlPageOpening(const std::string& title, const std::string& fontSizeText, bool invert,
                            std::string_view newline) {
    const std::string nl(newline);
    const char* ground = invert ? "#000000" : "#FFFFFF";
    const char* ink = invert ? "#FFFFFF" : "#000000";
    std::string page;
    page += "<!DOCTYPE html>" + nl;
    page += "<html>" + nl;
    page += "<head>" + nl;
    page += "<meta charset=\"utf-8\">" + nl;
    page += "<title>" + EscapeHtmlTitle(title) + "</title>" + nl;
    page += "<style>" + nl;
    page += "body { margin: 0; background-color: " + std::string(ground) + "; }" + nl;
    // The 60% line height makes the cells square, as kHtmlCellAspect assumes; changing one without
    // the other distorts the picture.
    page += "pre { margin: 0; color: " + std::string(ink) +
            "; font-size: " + FontSizeMarkup(fontSizeText) +
            "px; line-height: 60%; letter-spacing: 0; }" + nl;
    page += "</style>" + nl;
    page += "</head>" + nl;
    page += "<body>" + nl;
    // A line end right after <pre> is not part of its content.
    page += "<pre>" + nl;
    return page;
}

std::string HtmlPageClosing(std::string_view newline) {
    const std::string nl(newline);
    return "</pre>" + nl + "</body>" + nl + "</html>" + nl;
}

// The fixed character is escaped once here, not per cell. newline is kept as a view, so its text
// must outlive this object.
HtmlPageCells::HtmlPageCells(OutputFile& output, ConversionMode mode, const std::string& fixedChar,
                             std::string_view newline)
    : output_(output), mode_(mode), fixedText_(EscapeHtmlText(fixedChar)), newline_(newline) {}

void HtmlPageCells::Cell(int32_t x, int32_t y, const SampleGrid& g) {
    cell_.clear();
    if (mode_ == ConversionMode::kColoured || mode_ == ConversionMode::kFixedCharacter) {
        // In mode 3 the grid's grey plane holds the pixel itself, so these spans carry the
        // picture's colours too.
        const Colour colour =
            mode_ == ConversionMode::kColoured ? g.colour[g.Index(x, y)] : g.grey[g.Index(x, y)];
        // An empty open_ differs from every colour, so a line's first cell always opens a span.
        if (open_ != colour) {
            if (open_) cell_ += "</span>";
            cell_ += "<span style=\"color:";
            AppendColourCode(cell_, colour);
            cell_ += "\">";
            open_ = colour;
        }
    }
    if (mode_ == ConversionMode::kFixedCharacter) {
        cell_ += fixedText_;
    } else if (mode_ == ConversionMode::kMonochrome || mode_ == ConversionMode::kColoured) {
        const char c = g.Character(x, y);
        if (c == '&') {
            cell_ += "&amp;";
        } else if (c == '<') {
            cell_ += "&lt;";
        } else if (c == '>') {
            cell_ += "&gt;";
        } else {
            cell_ += c;
        }
    }
    output_.WriteText(cell_);
}

// Closing the span and forgetting its colour keeps spans within their line, even when the pass
// stops early after this row.
void HtmlPageCells::RowEnd() {
    if (open_) output_.WriteText("</span>");
    open_.reset();
    output_.WriteText(newline_);
}

// The grid is empty afterwards, so anything needed from it must be read before this call.
void WriteHtmlPageRows(OutputFile& output, SampleGrid& grid, std::string_view newline,
                       RunHost& host) {
    HtmlPageCells page(output, grid.mode, grid.fixedChar, newline);
    CharacterPass(
        grid, host, [&page](int32_t x, int32_t y, const SampleGrid& g) { page.Cell(x, y, g); },
        [&page] { page.RowEnd(); });
}

}  // namespace glyphcast
