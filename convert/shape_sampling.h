#pragma once

#include "convert/sample_grid.h"
#include "image/picture_load.h"

namespace glyphcast {

// Fills grid (already sized, with its matcher) from raster, which holds the picture at the
// grid's size times the matcher's sub-cell grid: each cell's sub-cells give the ink it asks
// for, and the matcher picks its character. Mode 2 cells take the mean colour of their
// sub-cells. Before matching, the picture's tones are stretched so that its darkest and
// lightest three hundredths reach the ends of what the character set can show; when matching
// by shape, local contrast is then raised, and the cells' first choices are refined so that
// the grid seen slightly blurred comes closest to the picture. The cells' first choices are
// made in `threads` bands of rows at once (0: one per processor for a large grid), and as many
// threads share the refinement; the result is the same for any number.
void SampleCellsByShape(const Raster& raster, SampleGrid& grid, int threads = 0);

// The tone stretch of one picture: grey levels low and below give ink 0 (paper, or full ink
// when inverted), high and above the darkest the set has.
struct ToneStretch {
    int low = 0;
    int high = 255;
};
// Taken from a histogram of the picture's 256 grey levels.
ToneStretch StretchFromHistogram(const uint64_t (&histogram)[256]);

}  // namespace glyphcast
