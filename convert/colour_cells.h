#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/outcome.h"
#include "base/output_file.h"
#include "convert/ansi_colour.h"
#include "convert/glyph_shapes.h"
#include "convert/run_host.h"
#include "convert/sample_grid.h"

namespace glyphcast {

// One fitted terminal cell: the character, and the colours it is drawn in as the terminal
// will show them (palette entries at the depth).
struct FittedCell {
    uint32_t character = 0;  // index into the shapes' characters
    Colour foreground = 0;
    Colour background = 0;
};

// Fits cells to a picture sampled at shapes.subColumns x shapes.subRows per cell (pixels row
// after row, columns x rows cells): for each cell the character, foreground and background
// colour whose drawing is closest to the picture there, in linear light (least squares over
// the sub-cells, the few best characters checked again with their colours as the palette
// shows them). With a palette of 256 or 16 colours each cell's remaining mean error is passed
// on to the cells right and below it, so that the tone holds over an area. Colours are those
// of the palette at depth.
std::vector<FittedCell> FitColourCells(const Colour* pixels, int32_t columns, int32_t rows,
                                       const GlyphShapes& shapes, ColourDepth depth);

// How fitted cells are written: ANSI escapes, or HTML spans.
enum class CellMarkup { kAnsi, kHtml };

// Samples sourcePath at the grid the settings ask, sub-sampled for the shapes, fits the cells
// and writes them. As ANSI rows: the colours sent only when they change along a line, every
// line ended by a reset and LF. As HTML rows (truecolor): one span per run of cells with the
// same background and glyph colour along a line, each line ended by newline. A cell of one
// colour is a blank on it. Fails when the picture cannot be read or the grid is too large for
// its samples.
Outcome WriteColourCells(OutputFile& output, const std::string& sourcePath,
                         const SampleSettings& settings, ColourDepth depth,
                         const GlyphShapes& shapes, RunHost& host,
                         CellMarkup markup = CellMarkup::kAnsi, std::string_view newline = "\n");

}  // namespace glyphcast
