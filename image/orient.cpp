#include "image/orient.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "image/exif_orientation.h"

namespace glyphcast {

namespace {

// Quarter turns read the stored picture down its columns; in square tiles the rows of a tile
// stay in the cache while its columns are read.
constexpr int kTile = 64;

void MirrorRows(const Raster& r) {
    for (int y = 0; y < r.height; ++y) std::reverse(r.Row(y), r.Row(y) + r.width);
}

void MirrorColumns(const Raster& r) {
    for (int top = 0, bottom = r.height - 1; top < bottom; ++top, --bottom) {
        std::swap_ranges(r.Row(top), r.Row(top) + r.width, r.Row(bottom));
    }
}

// The seen picture for orientations 5 to 8, where stored row y is seen as a column. With the
// stored picture w x h and the seen one h x w, seen (x, y) is stored (sx, sy) with
//   5: (y, x)              row 0 on the left, column 0 at the top
//   6: (y, h - 1 - x)      row 0 on the right, column 0 at the top
//   7: (w-1-y, h-1-x)      row 0 on the right, column 0 at the bottom
//   8: (w - 1 - y, x)      row 0 on the left, column 0 at the bottom
void Turn(int orientation, const Raster& from, const Raster& to) {
    const int w = from.width;
    const int h = from.height;
    const bool flip_x = orientation == 6 || orientation == 7;  // seen x runs up the stored rows
    const bool flip_y = orientation == 7 || orientation == 8;  // seen y runs back along a row
    for (int ty = 0; ty < to.height; ty += kTile) {
        const int y_end = std::min(ty + kTile, to.height);
        for (int tx = 0; tx < to.width; tx += kTile) {
            const int x_end = std::min(tx + kTile, to.width);
            for (int y = ty; y < y_end; ++y) {
                Colour* out = to.Row(y);
                const int sx = flip_y ? w - 1 - y : y;
                for (int x = tx; x < x_end; ++x) {
                    const int sy = flip_x ? h - 1 - x : x;
                    out[x] = from.Row(sy)[sx];
                }
            }
        }
    }
}

}  // namespace

Outcome OrientPicture(int orientation, PictureBuffer& picture) {
    const Raster r = picture.View();
    switch (orientation) {
        case 2:
            MirrorRows(r);
            return Outcome::Success();
        case 3:
            std::reverse(r.pixels, r.pixels + static_cast<size_t>(r.width) * r.height);
            return Outcome::Success();
        case 4:
            MirrorColumns(r);
            return Outcome::Success();
        default:
            break;
    }
    if (!OrientationSwapsSides(orientation)) return Outcome::Success();
    PictureBuffer turned;
    if (Outcome made = AllocatePicture(r.height, r.width, turned); !made) return made;
    Turn(orientation, r, turned.View());
    picture = std::move(turned);
    return Outcome::Success();
}

}  // namespace glyphcast
