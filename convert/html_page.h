#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/output_file.h"
#include "convert/run_host.h"
#include "convert/sample_grid.h"

namespace glyphcast {

// A page title's text escaped for HTML, its control characters shown as U+FFFD.
std::string EscapeHtmlTitle(const std::string& utf8);

// The opening of a complete HTML5 page up to and including "<pre>" and its line end: the
// document type, the character set, the title (the picture's name, escaped), and a style
// whose ground suits the ink: dark characters on white, or, for inverted levels (light
// characters), light ink on black.
std::string HtmlPageOpening(const std::string& title, const std::string& fontSizeText, bool invert,
                            std::string_view newline);
// Everything after the last row: "</pre>", "</body>", "</html>", each on its own line.
std::string HtmlPageClosing(std::string_view newline);

// Writes the cells of the page's rows: mode 1 plain ramp characters ("&" as an entity); mode 2
// the ramp characters and mode 3 the fixed character (escaped), coloured by CSS spans, one span
// per run of equal colour on a line.
class HtmlPageCells {
  public:
    HtmlPageCells(OutputFile& output, ConversionMode mode, const std::string& fixedChar,
                  std::string_view newline);
    void Cell(int32_t x, int32_t y, const SampleGrid& grid);
    void RowEnd();

  private:
    OutputFile& output_;
    ConversionMode mode_;
    std::string fixedText_;
    std::string_view newline_;
    std::optional<Colour> open_;  // the colour of the span open on this line
    std::string cell_;
};

// Writes a sampled grid as the rows of the page (HtmlPageCells). Runs the character pass,
// which releases the grid.
void WriteHtmlPageRows(OutputFile& output, SampleGrid& grid, std::string_view newline,
                       RunHost& host);

}  // namespace glyphcast
