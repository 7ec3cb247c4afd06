#include "convert/ascii_document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "base/atomic_file.h"
#include "base/shared_folder_links.h"
#include "base/text_rules.h"
#include "base/utf8.h"
#include "convert/ansi_writer.h"
#include "convert/colour_cells.h"
#include "convert/html_page.h"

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

}  // namespace

Outcome DeviceOutput::Open(const std::string& path) {
    Close();
    if (Outcome trusted = CheckSharedFolderLinks(path); !trusted) return trusted;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) return ErrnoFailure(errno);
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
    if (target == AsciiTarget::kAnsi && mode == ConversionMode::kColoured && settings.colourCells &&
        settings.cellShapes != nullptr) {
        return WriteColourCells(output, sourcePath, settings.sample, settings.colours,
                                *settings.cellShapes, host);
    }
    SampleGrid grid;
    Result<Picture> picture = Picture{};
    host.RunUnpolled([&] { picture = LoadGridPicture(sourcePath, settings.sample, mode, grid); });
    if (!picture) return picture.outcome();
    if (picture->damage.found) host.PictureDamaged(picture->damage);
    SampleGridFrom(picture->View(), sourcePath, grid, host);
    *picture = Picture{};  // the cells hold what the writers need

    const std::string_view newline = NewlineText(settings.newline);
    if (target == AsciiTarget::kAnsi) {
        WriteAnsiRows(output, grid, settings.colours, host);
        return Outcome::Success();
    }
    if (target == AsciiTarget::kHtmlPage) {
        WriteHtmlPageRows(output, grid, newline, host);
        return Outcome::Success();
    }
    auto rowEnd = [&output, newline] { output.WriteText(newline); };
    if (target == AsciiTarget::kText) {
        CharacterPass(
            grid, host,
            [&output](int32_t x, int32_t y, const SampleGrid& g) {
                const char c = g.Character(x, y);
                output.WriteText(std::string_view(&c, 1));
            },
            rowEnd);
        return Outcome::Success();
    }

    switch (mode) {
        case ConversionMode::kMonochrome:
            CharacterPass(
                grid, host,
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
            CharacterPass(
                grid, host,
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
            ColourSpan span(EscapeHtmlText(grid.fixedChar));
            CharacterPass(
                grid, host,
                [&](int32_t x, int32_t y, const SampleGrid& g) {
                    output.WriteText(span.For(g.grey[g.Index(x, y)]));
                },
                rowEnd);
            break;
        }
        default:
            // No cell text exists for other modes; the rows still end as usual.
            CharacterPass(
                grid, host, [](int32_t, int32_t, const SampleGrid&) {}, rowEnd);
            break;
    }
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

std::string FontSizeMarkup(std::string_view fontSizeText) {
    for (char c : fontSizeText) {
        if (c < '0' || c > '9') return DecimalText(NumericValue(fontSizeText));
    }
    return std::string(fontSizeText);
}

}  // namespace glyphcast
