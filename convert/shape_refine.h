#pragma once

#include <cstdint>
#include <vector>

#include "convert/glyph_shapes.h"

namespace glyphcast {

// Improves a choice of characters for a grid of cells so that the ink of the whole grid, seen
// blurred as from reading distance, comes closer to the ink wanted. target holds the wanted
// ink (0 .. 1) of every sub-cell of the grid, row after row, (columns x subColumns) wide;
// chosen holds the index in shapes of each cell's character and is changed in place. A
// cell's character is only ever replaced by one that plainly lowers the blurred squared
// error, so the result is never further from the target than the choice it started from; a
// cell that wants no ink at all keeps its character.
//
// blurCells is the Gaussian's standard deviation in cell widths; passes the number of sweeps.
void RefineByBlurredInk(const GlyphShapes& shapes, const std::vector<float>& target,
                        int32_t columns, int32_t rows, double blurCells, int passes,
                        std::vector<int32_t>& chosen);

}  // namespace glyphcast
