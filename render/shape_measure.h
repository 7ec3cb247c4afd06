#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/outcome.h"
#include "convert/glyph_shapes.h"
#include "render/glyph_font.h"

namespace glyphcast {

// The file of the face text and terminal output are measured with (DejaVu Sans Mono), read
// without fontconfig: GLYPHCAST_TERMINAL_FONT when set, else where the build found it.
std::string TerminalFontFile();

// Where glyphs are drawn to be measured: a cell of width x height pixels with the baseline
// baseline pixels below its top.
struct TerminalCell {
    int32_t width = 0;
    int32_t height = 0;
    int32_t baseline = 0;
};

// Shapes of characters as drawn by font in cell: each glyph's pixel coverage averaged over
// subColumns x subRows sub-cells by their exact overlap with each pixel. Characters the face
// has no glyph for are left out (the blank never is). Every table goes through here, and a
// table is measured once per face, size, cell, grid and set of characters in a process and
// then kept: the answer is shared, never changed.
std::shared_ptr<const GlyphShapes> MeasureGlyphShapes(GlyphFont& font,
                                                      const std::vector<std::string>& characters,
                                                      TerminalCell cell, bool smooth,
                                                      int32_t subColumns, int32_t subRows);

// The terminal face at emPixels, in the cell a terminal gives it: its advance wide and twice
// that tall, the glyphs' line centred in it. Fails when its file cannot be loaded or is not
// fixed-pitch.
Outcome OpenTerminalFont(GlyphFont& font, int32_t emPixels, TerminalCell& cell);

// The terminal face at the size whose advance is cellWidth, in a cell of cellWidth x
// cellHeight with the baseline at the ascender's share of the line, as a terminal fits its
// line into its cells.
Outcome OpenTerminalFontInCell(GlyphFont& font, int32_t cellWidth, int32_t cellHeight,
                               TerminalCell& cell);

// Shapes of characters as a terminal shows them, for the shape matcher: the terminal face
// fitted to a cell of kTerminalCellWidth x kTerminalCellHeight (below), anti-aliased, on the
// matcher's sub-cell grid. Each byte of characters is one character. When the face cannot be
// loaded, the built-in glyphs of its printable ASCII stand in (see TerminalFontStandIn).
Outcome MeasureTerminalShapes(std::string_view characters, GlyphShapes& shapes);

// Why the built-in glyphs stand in for the terminal face, or "" when the face itself is used.
std::string TerminalFontStandIn();

// The cell glyphs are measured in for terminals: a common terminal size.
inline constexpr int kTerminalCellWidth = 8;
inline constexpr int kTerminalCellHeight = 16;

// Shapes of characters (UTF-8, one cell each) for colour cells: the terminal face fitted to a
// cell of kTerminalCellWidth x kTerminalCellHeight, anti-aliased, on subColumns x subRows
// sub-cells (the built-in glyphs standing in as above). Fails when none of the characters can
// be drawn.
Outcome MeasureCellShapes(const std::vector<std::string>& characters, int32_t subColumns,
                          int32_t subRows, GlyphShapes& shapes);

// A character drawn by the terminal face into an 8-bit coverage bitmap of one cell of
// kTerminalCellWidth x kTerminalCellHeight (row after row), as colour cells are measured;
// empty when it cannot be drawn. For tools that draw terminal output as a terminal would.
std::vector<unsigned char> TerminalGlyphCoverage(const std::string& character);

}  // namespace glyphcast
