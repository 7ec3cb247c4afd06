#pragma once

#include <cstdint>

namespace glyphcast {

// Cell shapes (width / height of one character cell) of the outputs that have no pitches of
// their own. A terminal cell is about twice as tall as wide. The page's cell is square: a
// monospace glyph advances about 0.6 em and the page sets its line height to 60 % of the em.
inline constexpr double kTerminalCellAspect = 0.5;
inline constexpr double kHtmlCellAspect = 1.0;

// A grid asked for in characters. With only columns (or only rows) the other side follows
// from the picture's shape and the cell's; with both, exactly that grid. With fit, columns
// and rows bound the grid instead: the largest grid of the picture's shape inside them.
struct GridRequest {
    int32_t columns = 0;  // 0: follows from rows
    int32_t rows = 0;     // 0: follows from columns
    bool fit = false;
    double cellAspect = kTerminalCellAspect;
};

struct GridSize {
    int32_t columns = 0;
    int32_t rows = 0;
};

// The grid for a picture of pictureWidth x pictureHeight pixels (both at least 1). Sides that
// follow are rounded to the nearest whole cell; every side is kept between 1 and the largest
// picture side a slot can hold. A request with neither side keeps the picture's width.
GridSize CharacterGridSize(int32_t pictureWidth, int32_t pictureHeight, const GridRequest& request);

}  // namespace glyphcast
