#include "convert/grid_size.h"

#include <algorithm>
#include <cmath>

#include "image/picture_load.h"

namespace glyphcast {
namespace {

int32_t ClampedSide(double side) {
    // Clamped before rounding, so that an extreme aspect cannot overflow the conversion.
    side = std::clamp(side, 1.0, static_cast<double>(kMaxSide));
    return static_cast<int32_t>(std::lround(side));
}

int32_t ClampedSide(int32_t side) {
    return std::clamp<int32_t>(side, 1, kMaxSide);
}

}  // namespace

GridSize CharacterGridSize(int32_t pictureWidth, int32_t pictureHeight,
                           const GridRequest& request) {
    const double width = std::max<int32_t>(pictureWidth, 1);
    const double height = std::max<int32_t>(pictureHeight, 1);
    // A cell of aspect a (width / height) shows a column of w / C picture pixels as a row of
    // the same height only if R = C x (h / w) x a.
    const double aspect = request.cellAspect > 0 ? request.cellAspect : kTerminalCellAspect;
    auto rowsFor = [&](int32_t columns) { return ClampedSide(columns * height / width * aspect); };
    auto columnsFor = [&](int32_t rows) { return ClampedSide(rows * width / height / aspect); };

    GridSize grid;
    if (request.fit) {
        const int32_t maxColumns = ClampedSide(request.columns);
        const int32_t maxRows = ClampedSide(request.rows);
        grid.columns = maxColumns;
        grid.rows = rowsFor(maxColumns);
        if (grid.rows > maxRows) {
            grid.rows = maxRows;
            grid.columns = std::min(maxColumns, columnsFor(maxRows));
        }
        return grid;
    }
    if (request.columns > 0 && request.rows > 0) {
        return {ClampedSide(request.columns), ClampedSide(request.rows)};
    }
    if (request.rows > 0) {
        grid.rows = ClampedSide(request.rows);
        grid.columns = columnsFor(grid.rows);
        return grid;
    }
    grid.columns = request.columns > 0 ? ClampedSide(request.columns) : ClampedSide(pictureWidth);
    grid.rows = rowsFor(grid.columns);
    return grid;
}

}  // namespace glyphcast
