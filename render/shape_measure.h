#pragma once

#include <cstdint>
#include <string_view>

#include "base/outcome.h"
#include "convert/glyph_shapes.h"
#include "render/glyph_font.h"

namespace glyphcast {

// The face text and terminal output are measured with, found through fontconfig; any
// monospace face stands in when it is missing.
inline constexpr char kTerminalFontPattern[] = "DejaVu Sans Mono";

// Shapes of characters as drawn by font in cells of cellWidth x cellHeight pixels, with the
// baseline baseline pixels below the cell's top: each glyph's pixel coverage averaged over the
// sub-cells by their exact overlap with each pixel.
GlyphShapes MeasureGlyphShapes(GlyphFont& font, std::string_view characters, int32_t cellWidth,
                               int32_t cellHeight, int32_t baseline, bool smooth,
                               int32_t subColumns = kShapeSubColumns,
                               int32_t subRows = kShapeSubRows);

// A monospace face at a size fit for measuring and the cell a terminal gives it: its advance
// wide and twice that tall, the glyphs' line centred in it.
struct TerminalCell {
    int32_t width = 0;
    int32_t height = 0;
    int32_t baseline = 0;
};
Outcome OpenTerminalFont(GlyphFont& font, int32_t emPixels, TerminalCell& cell);

// Shapes of characters as a terminal shows them: the terminal face, anti-aliased, in its cell.
Outcome MeasureTerminalShapes(std::string_view characters, GlyphShapes& shapes);

}  // namespace glyphcast
