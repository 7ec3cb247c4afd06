#pragma once

#include <string>
#include <vector>

#include "base/outcome.h"
#include "convert/cell_shapes.h"

namespace glyphcast {

// The face terminals most often draw with, found through fontconfig; any monospace face when
// it is missing.
inline constexpr char kTerminalFontPattern[] = "DejaVu Sans Mono";

// The cell of the measure: 8 x 16 pixels, the glyph's baseline at the face's ascender.
inline constexpr int kTerminalCellWidth = 8;
inline constexpr int kTerminalCellHeight = 16;

// Measures the characters' shapes from the terminal face drawn in a cell of
// kTerminalCellWidth x kTerminalCellHeight, anti-aliased, into subColumns x subRows
// sub-cells. Characters the face lacks are left out; fails when the face cannot be loaded
// or none of the characters remains. The measure is made once per process and set of
// characters.
Outcome MeasureCellShapes(const std::vector<std::string>& characters, int subColumns, int subRows,
                          CellShapes& shapes);

// A character drawn by the terminal face into an 8-bit coverage bitmap of one cell
// (kTerminalCellWidth x kTerminalCellHeight, row after row); empty when it cannot be drawn.
// For tools that draw terminal output as a terminal would.
std::vector<unsigned char> TerminalGlyphCoverage(const std::string& character);

}  // namespace glyphcast
