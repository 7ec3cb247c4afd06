#include "convert/ascii_document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <array>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "base/atomic_file.h"
#include "base/stream_output.h"
#include "base/text_rules.h"
#include "base/utf8.h"
#include "convert/ansi_writer.h"
#include "convert/colour_cells.h"
#include "convert/html_page.h"
#include "image/picture_load.h"

namespace glyphcast {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// A coloured cell: "<font color='#RRGGBB'>" + text + "</font>". The span is built once per run
// with the cell's text in place; each cell then only overwrites the six colour digits, so
// every cell still goes out as one complete write.
class ColourSpan {
  public:
    explicit ColourSpan(std::string_view text) {
        span_.reserve(kPrefix.size() + 8 + text.size() + kSuffix.size());
        span_.append(kPrefix);
        span_.append("000000'>");
        span_.append(text);
        span_.append(kSuffix);
    }

    std::string_view For(Colour colour) {
        char* digits = span_.data() + kPrefix.size();
        const uint32_t channels[3] = {RedOf(colour), GreenOf(colour), BlueOf(colour)};
        for (uint32_t channel : channels) {
            *digits++ = kHexDigits[channel >> 4];
            *digits++ = kHexDigits[channel & 0xF];
        }
        return span_;
    }

  private:
    static constexpr std::string_view kPrefix = "<font color='#";
    static constexpr std::string_view kSuffix = "</font>";
    std::string span_;
};

// A cell's character as HTML text: the ramp's one ampersand, and the markup characters a
// character set may hold, need entities; the rest stand as they are.
std::string_view HtmlRampText(const char& character) {
    if (character == '&') return "&amp;";
    if (character == '<') return "&lt;";
    if (character == '>') return "&gt;";
    return std::string_view(&character, 1);
}

// Runs `pass` with the cell and row-end actions that write a target's rows: the pass visits
// every cell row by row, calling cell(x, y, grid) and rowEnd() after each row.
template <typename Pass>
void WriteCells(OutputFile& output, ConversionMode mode, AsciiTarget target,
                const std::string& fixedChar, std::string_view newline, Pass&& pass) {
    if (target == AsciiTarget::kHtmlPage) {
        HtmlPageCells page(output, mode, fixedChar, newline);
        pass([&page](int32_t x, int32_t y, const SampleGrid& g) { page.Cell(x, y, g); },
             [&page] { page.RowEnd(); });
        return;
    }
    auto rowEnd = [&output, newline] { output.WriteText(newline); };
    if (target == AsciiTarget::kText) {
        pass(
            [&output](int32_t x, int32_t y, const SampleGrid& g) {
                const char c = g.Character(x, y);
                output.WriteText(std::string_view(&c, 1));
            },
            rowEnd);
        return;
    }

    switch (mode) {
        case ConversionMode::kMonochrome:
            pass(
                [&output](int32_t x, int32_t y, const SampleGrid& g) {
                    const char c = g.Character(x, y);
                    output.WriteText(HtmlRampText(c));
                },
                rowEnd);
            break;
        case ConversionMode::kColoured: {
            // One prepared span per character, found by the cell's character, so a cell
            // costs six digits and a write.
            std::array<std::unique_ptr<ColourSpan>, 128> spans;
            auto spanOf = [&spans](char c) -> ColourSpan& {
                std::unique_ptr<ColourSpan>& span = spans[static_cast<unsigned char>(c) & 0x7F];
                if (!span) span = std::make_unique<ColourSpan>(HtmlRampText(c));
                return *span;
            };
            pass(
                [&](int32_t x, int32_t y, const SampleGrid& g) {
                    ColourSpan& span = spanOf(g.Character(x, y));
                    output.WriteText(span.For(g.colour[g.Index(x, y)]));
                },
                rowEnd);
            break;
        }
        case ConversionMode::kFixedCharacter: {
            // The character a user typed may be markup or lie outside ASCII; escaped, every
            // page stays well-formed whatever it is.
            ColourSpan span(EscapeHtmlText(fixedChar));
            pass([&](int32_t x, int32_t y,
                     const SampleGrid& g) { output.WriteText(span.For(g.grey[g.Index(x, y)])); },
                 rowEnd);
            break;
        }
        default:
            // No cell text exists for other modes; the rows still end as usual.
            pass([](int32_t, int32_t, const SampleGrid&) {}, rowEnd);
            break;
    }
}

// Samples each row of the picture into a grid of one row as it arrives and hands its cells
// to the writer's actions at once, counting progress and polling per cell as the character
// pass does: neither the grid nor, where the loader streams it, the picture is held whole.
template <typename CellAction, typename RowEndAction>
class StreamedPass final : public PictureRowReader {
  public:
    StreamedPass(SampleGrid& row, const std::string& sourcePath, RunHost& host, CellAction& cell,
                 RowEndAction& rowEnd)
        : row_(row), sourcePath_(sourcePath), host_(host), cell_(cell), rowEnd_(rowEnd) {}

    Outcome Start(int width, int height) override {
        try {
            row_.grey.assign(static_cast<size_t>(width), 0);
            if (row_.mode == ConversionMode::kColoured) {
                row_.colour.assign(static_cast<size_t>(width), 0);
            }
        } catch (const std::bad_alloc&) {
            return Outcome::Failure("out of memory");
        }
        row_.columns = width;
        row_.rows = 1;
        host_.Status(" Converting '" + FilePart(sourcePath_) + "'...");
        host_.ProgressRange(width * height);
        return Outcome::Success();
    }

    void Row(const Colour* pixels) override {
        SampleGridRow(pixels, 0, row_);
        const SampleGrid& view = row_;
        for (int32_t x = 0; x < row_.columns; ++x) {
            cell_(x, 0, view);
            ++counter_;
            host_.Progress(counter_);
            host_.Poll();
        }
        rowEnd_();
    }

  private:
    SampleGrid& row_;
    const std::string& sourcePath_;
    RunHost& host_;
    CellAction& cell_;
    RowEndAction& rowEnd_;
    int32_t counter_ = 0;
};

Outcome WriteStreamedRows(OutputFile& output, const std::string& sourcePath,
                          const SampleSettings& settings, ConversionMode mode, AsciiTarget target,
                          std::string_view newline, RunHost& host) {
    SampleGrid row;
    row.mode = mode;
    row.invert = settings.invert;
    if (mode == ConversionMode::kFixedCharacter) row.fixedChar = host.FixedChar();
    const SizeRule gridSize = [&settings](PictureSize own) {
        const GridSize size = SampleGridSize(own.width, own.height, settings);
        return PictureSize{size.columns, size.rows};
    };
    // As for the whole grid: a grid asked in characters need not match the window's.
    const RescaleFidelity fidelity =
        settings.characters ? RescaleFidelity::kApproximate : RescaleFidelity::kExact;
    LoadDamage damage;
    Outcome read = Outcome::Success();
    WriteCells(output, mode, target, row.fixedChar, newline, [&](auto&& cell, auto&& rowEnd) {
        StreamedPass pass(row, sourcePath, host, cell, rowEnd);
        read = ReadPictureRows(sourcePath, gridSize, fidelity, pass, damage);
    });
    host.Progress(0);
    ReleaseSampleGrid(row);
    if (!read) return read;
    if (damage.found) host.PictureDamaged(damage);
    return Outcome::Success();
}

}  // namespace

Outcome DeviceOutput::Open(const std::string& path) {
    Close();
    Result<int> opened = OpenPipeOrDevice(path);
    if (!opened) return opened.outcome();
    fd_ = *opened;
    return Outcome::Success();
}

void DeviceOutput::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::string EscapeHtmlText(const std::string& utf8) {
    std::string out;
    size_t pos = 0;
    while (pos < utf8.size()) {
        const char32_t code = NextCodePoint(utf8, pos);
        switch (code) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                if (code < 0x80) {
                    out += static_cast<char>(code);
                } else {
                    out += "&#" + std::to_string(code) + ";";
                }
                break;
        }
    }
    return out;
}

Outcome WriteAsciiRows(OutputFile& output, const std::string& sourcePath,
                       const DocumentSettings& settings, ConversionMode mode, AsciiTarget target,
                       RunHost& host) {
    const std::string_view newline = NewlineText(settings.newline);
    if (mode == ConversionMode::kColoured && settings.colourCells &&
        settings.cellShapes != nullptr) {
        if (target == AsciiTarget::kAnsi) {
            return WriteColourCells(output, sourcePath, settings.sample, settings.colours,
                                    *settings.cellShapes, host);
        }
        // A page shows any colour.
        return WriteColourCells(output, sourcePath, settings.sample, ColourDepth::kTrue,
                                *settings.cellShapes, host, CellMarkup::kHtml, newline);
    }
    const bool matched = (settings.sample.matcher || settings.sample.pendingMatcher) &&
                         (mode == ConversionMode::kMonochrome || mode == ConversionMode::kColoured);
    // Rows stream in as they are stored, so a turned picture takes the whole grid.
    if (settings.rowByRow && target != AsciiTarget::kAnsi && !matched &&
        settings.sample.quarterTurns % 4 == 0) {
        return WriteStreamedRows(output, sourcePath, settings.sample, mode, target, newline, host);
    }
    SampleGrid grid;
    Result<Picture> picture = Picture{};
    host.RunUnpolled([&] { picture = LoadGridPicture(sourcePath, settings.sample, mode, grid); });
    if (!picture) return picture.outcome();
    if (host.StopRequested()) return Outcome::Failure(kRunStopped);
    if (picture->damage.found) host.PictureDamaged(picture->damage);
    SampleGridFrom(picture->View(), sourcePath, grid, host);
    *picture = Picture{};  // the cells hold what the writers need

    if (target == AsciiTarget::kAnsi) {
        WriteAnsiRows(output, grid, settings.colours, host);
        return Outcome::Success();
    }
    WriteCells(
        output, grid.mode, target, grid.fixedChar, newline,
        [&grid, &host](auto&& cell, auto&& rowEnd) { CharacterPass(grid, host, cell, rowEnd); });
    if (host.StopRequested()) return Outcome::Failure(kRunStopped);
    return Outcome::Success();
}

Outcome WriteAsciiDocument(const std::string& outputPath, const std::string& sourcePath,
                           const DocumentSettings& settings, ConversionMode mode,
                           AsciiTarget target, RunHost& host, std::string* failedPathOut) {
    auto fail = [failedPathOut](const std::string& path, Outcome outcome) {
        if (failedPathOut) *failedPathOut = path;
        return outcome;
    };

    OutputFile output;
    DeviceOutput device;
    // The output is opened before the slow sampling, so a folder that cannot be written is
    // reported at once; the target itself is untouched until Close().
    Outcome opened = Outcome::Success();
    if (outputPath == "-") {
        opened = output.CreateOnDescriptor(STDOUT_FILENO);
    } else if (IsDeviceOrPipe(outputPath)) {
        opened = device.Open(outputPath);
        if (opened) opened = output.CreateOnDescriptor(device.fd());
    } else {
        opened = output.Create(outputPath);
    }
    if (!opened) return fail(outputPath, opened);

    const std::string_view newline = NewlineText(settings.newline);
    if (target == AsciiTarget::kHtml) {
        output.WriteText(kHtmlHeaderStart);
        output.WriteText(FontSizeMarkup(host.FontSizeText()));
        output.WriteText(kHtmlHeaderEnd);
        output.WriteText(newline);
    } else if (target == AsciiTarget::kHtmlPage) {
        const std::string& named = settings.pageTitle.empty() ? sourcePath : settings.pageTitle;
        output.WriteText(
            HtmlPageOpening(FilePart(named), host.FontSizeText(), settings.sample.invert, newline));
    }
    // Plain text has no colours: it is always written in mode 1.
    const ConversionMode rowsMode =
        target == AsciiTarget::kText ? ConversionMode::kMonochrome : mode;
    Outcome rows = WriteAsciiRows(output, sourcePath, settings, rowsMode, target, host);
    if (!rows) {
        output.Abandon();
        return fail(sourcePath, rows);
    }
    if (target == AsciiTarget::kHtml) {
        output.WriteText(kHtmlClosing);
    } else if (target == AsciiTarget::kHtmlPage) {
        output.WriteText(HtmlPageClosing(newline));
    }
    Outcome closed = output.Close();
    if (!closed) return fail(outputPath, closed);
    return closed;
}

DocumentCost MostDocumentBytes(AsciiTarget target, ConversionMode mode,
                               const std::string& fixedChar, Newline newline) {
    const uint64_t lineEnd = NewlineText(newline).size();
    // The longest ramp text is "&amp;"; a coloured cell wraps its text in a colour's markup.
    constexpr uint64_t kLongestCharacter = 5;
    const uint64_t fixedText = EscapeHtmlText(fixedChar).size();
    const uint64_t fontMarkup = std::string_view("<font color='#RRGGBB'></font>").size();
    const uint64_t spanMarkup = std::string_view("</span><span style=\"color:#RRGGBB\">").size();
    switch (target) {
        case AsciiTarget::kText:
            return {1, lineEnd};
        case AsciiTarget::kHtml:
        case AsciiTarget::kHtmlPage: {
            const uint64_t markup = target == AsciiTarget::kHtml ? fontMarkup : spanMarkup;
            const uint64_t rowEnd =
                lineEnd +
                (target == AsciiTarget::kHtmlPage ? std::string_view("</span>").size() : 0);
            switch (mode) {
                case ConversionMode::kMonochrome:
                    return {kLongestCharacter, rowEnd};
                case ConversionMode::kColoured:
                    return {markup + kLongestCharacter, rowEnd};
                case ConversionMode::kFixedCharacter:
                    return {markup + fixedText, rowEnd};
                default:
                    return {0, rowEnd};
            }
        }
        case AsciiTarget::kAnsi:
            break;
    }
    return {};
}

std::string FontSizeMarkup(std::string_view fontSizeText) {
    for (char c : fontSizeText) {
        if (c < '0' || c > '9') return DecimalText(NumericValue(fontSizeText));
    }
    return std::string(fontSizeText);
}

}  // namespace glyphcast
