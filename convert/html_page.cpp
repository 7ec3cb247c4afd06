#include "convert/html_page.h"

#include <optional>

#include "convert/ascii_document.h"

namespace glyphcast {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendColourCode(std::string& out, Colour colour) {
    out += '#';
    for (uint32_t channel : {RedOf(colour), GreenOf(colour), BlueOf(colour)}) {
        out += kHexDigits[channel >> 4];
        out += kHexDigits[channel & 0xF];
    }
}

}  // namespace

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
    page += "<title>" + EscapeHtmlText(title) + "</title>" + nl;
    page += "<style>" + nl;
    page += "body { margin: 0; background-color: " + std::string(ground) + "; }" + nl;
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

void WriteHtmlPageRows(OutputFile& output, SampleGrid& grid, std::string_view newline,
                       RunHost& host) {
    const ConversionMode mode = grid.mode;
    const std::string fixedText = EscapeHtmlText(grid.fixedChar);
    std::optional<Colour> open;  // the colour of the span open on this line
    std::string cell;
    CharacterPass(
        grid, host,
        [&](int32_t x, int32_t y, const SampleGrid& g) {
            cell.clear();
            if (mode == ConversionMode::kColoured || mode == ConversionMode::kFixedCharacter) {
                const Colour colour = mode == ConversionMode::kColoured ? g.colour[g.Index(x, y)]
                                                                        : g.grey[g.Index(x, y)];
                if (open != colour) {
                    if (open) cell += "</span>";
                    cell += "<span style=\"color:";
                    AppendColourCode(cell, colour);
                    cell += "\">";
                    open = colour;
                }
            }
            if (mode == ConversionMode::kFixedCharacter) {
                cell += fixedText;
            } else if (mode == ConversionMode::kMonochrome || mode == ConversionMode::kColoured) {
                const char c = g.Character(x, y);
                if (c == '&') {
                    cell += "&amp;";
                } else if (c == '<') {
                    cell += "&lt;";
                } else if (c == '>') {
                    cell += "&gt;";
                } else {
                    cell += c;
                }
            }
            output.WriteText(cell);
        },
        [&] {
            if (open) output.WriteText("</span>");
            open.reset();
            output.WriteText(newline);
        });
}

}  // namespace glyphcast
