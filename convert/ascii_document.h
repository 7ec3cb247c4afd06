#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/file_types.h"
#include "base/outcome.h"
#include "base/output_file.h"
#include "convert/ansi_colour.h"
#include "convert/glyph_shapes.h"
#include "convert/run_host.h"
#include "convert/sample_grid.h"

namespace glyphcast {

// kText and kHtml are the window's files; kHtmlPage is a complete HTML5 document with CSS
// colours, kAnsi characters coloured for a terminal.
enum class AsciiTarget { kText, kHtml, kHtmlPage, kAnsi };

// The line end of text and HTML output; the window writes CR LF. Terminal output is LF.
enum class Newline { kCrLf, kLf };
constexpr std::string_view NewlineText(Newline newline) {
    return newline == Newline::kLf ? std::string_view("\n") : std::string_view("\r\n");
}

// Everything a text, HTML or terminal run takes besides the picture, mode and target.
struct DocumentSettings {
    SampleSettings sample;
    Newline newline = Newline::kCrLf;
    ColourDepth colours = ColourDepth::kNone;  // terminal output only
    // Terminal and HTML output in mode 2: each cell a character with a foreground and a
    // background colour fitted together, instead of characters coloured on the paper.
    bool colourCells = false;
    const GlyphShapes* cellShapes = nullptr;  // the characters colour cells choose from
    std::string pageTitle;  // the HTML page's title is its file part; empty: the source's
    // Text and HTML without characters matched by shape: each row of the picture is sampled
    // and written as it is decoded, holding neither the grid nor, where the loader can stream
    // it, the picture; the same bytes. The load then runs inside the character pass, with its
    // polls, so only hosts that run the load where they are (the converter) ask for it.
    bool rowByRow = false;
};

// The HTML page's first line, around the font size text exactly as the user typed it.
inline constexpr char kHtmlHeaderStart[] =
    "<pre style='color:#000000; background-color:transparent; font-size:";
inline constexpr char kHtmlHeaderEnd[] = "px; line-height:60%; letter-spacing:0;'>";
inline constexpr char kHtmlClosing[] = "</pre>";

// The font size as an HTML header states it: the text as typed when it holds digits only (a
// leading zero stays, an empty text stays empty), otherwise the number a run reads from that
// text, so that no text can leave the style attribute it stands in.
std::string FontSizeMarkup(std::string_view fontSizeText);

// The fixed character made safe for an HTML page: '&', '<' and '>' become entities and
// anything beyond ASCII a numeric character reference; a malformed UTF-8 sequence becomes
// the reference of the replacement character.
std::string EscapeHtmlText(const std::string& utf8);

// The most bytes a document's cells and rows can take: every cell at most perCell bytes,
// every row end at most perRow. Terminal output is not bounded here (0, 0).
struct DocumentCost {
    uint64_t perCell = 0;
    uint64_t perRow = 0;
    uint64_t Bytes(int64_t columns, int64_t rows) const {
        return static_cast<uint64_t>(columns) * static_cast<uint64_t>(rows) * perCell +
               static_cast<uint64_t>(rows) * perRow;
    }
};
DocumentCost MostDocumentBytes(AsciiTarget target, ConversionMode mode,
                               const std::string& fixedChar, Newline newline);

// A device or pipe opened for writing in place, closed when it goes out of scope.
class DeviceOutput {
  public:
    DeviceOutput() = default;
    DeviceOutput(const DeviceOutput&) = delete;
    DeviceOutput& operator=(const DeviceOutput&) = delete;
    ~DeviceOutput() { Close(); }

    Outcome Open(const std::string& path);
    int fd() const { return fd_; }
    void Close();

  private:
    int fd_ = -1;
};

// Writes the character rows of sourcePath into an open output: one character (text) or one
// cell (HTML, terminal) per grid cell and a line end after every row; no header, no closing
// tag. Fails only when the source cannot be sampled; write errors are kept by the output and
// reported by Close().
Outcome WriteAsciiRows(OutputFile& output, const std::string& sourcePath,
                       const DocumentSettings& settings, ConversionMode mode, AsciiTarget target,
                       RunHost& host);
inline Outcome WriteAsciiRows(OutputFile& output, const std::string& sourcePath, int32_t percentage,
                              ConversionMode mode, AsciiTarget target, RunHost& host) {
    DocumentSettings settings;
    settings.sample.percentage = percentage;
    return WriteAsciiRows(output, sourcePath, settings, mode, target, host);
}

// One whole run: samples sourcePath as the settings say, writes the header line (HTML) or
// the page's opening (HTML page), one line per grid row and the closing tag or the page's
// end, and replaces outputPath only
// when everything was written. An outputPath of "-" writes to standard output; a device or
// pipe is written in place. The text
// target always uses mode 1. On failure, failedPathOut (when given) receives the path the
// reason is about: the output or the source.
Outcome WriteAsciiDocument(const std::string& outputPath, const std::string& sourcePath,
                           const DocumentSettings& settings, ConversionMode mode,
                           AsciiTarget target, RunHost& host, std::string* failedPathOut = nullptr);
inline Outcome WriteAsciiDocument(const std::string& outputPath, const std::string& sourcePath,
                                  int32_t percentage, ConversionMode mode, AsciiTarget target,
                                  RunHost& host, std::string* failedPathOut = nullptr) {
    DocumentSettings settings;
    settings.sample.percentage = percentage;
    return WriteAsciiDocument(outputPath, sourcePath, settings, mode, target, host, failedPathOut);
}

}  // namespace glyphcast
