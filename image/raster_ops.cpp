#include "image/raster_ops.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace glyphcast {
namespace {

bool Inside(const Raster& r, int64_t x, int64_t y) {
    return r.pixels != nullptr && x >= 0 && y >= 0 && x < r.width && y < r.height;
}

// Sets every pixel with left <= x < right and top <= y < bottom, clipped to the picture.
// The edges are 64-bit so that a box reaching past INT_MAX is clipped rather than wrapped.
void FillClipped(const Raster& r, int64_t left, int64_t top, int64_t right, int64_t bottom,
                 Colour c) {
    left = std::max<int64_t>(left, 0);
    top = std::max<int64_t>(top, 0);
    right = std::min<int64_t>(right, r.width);
    bottom = std::min<int64_t>(bottom, r.height);
    if (left >= right || top >= bottom) return;
    for (int64_t row = top; row < bottom; ++row) {
        Colour* line = r.Row(static_cast<int>(row));
        std::fill(line + left, line + right, c & 0x00FFFFFFu);
    }
}

}  // namespace

Colour ReadPixel(const Raster& picture, int x, int y) {
    if (!Inside(picture, x, y)) return kNoPixel;
    return picture.Row(y)[x];
}

void WritePixel(const Raster& picture, int x, int y, Colour c) {
    if (Inside(picture, x, y)) picture.Row(y)[x] = c & 0x00FFFFFFu;
}

void FillBox(const Raster& picture, int x, int y, int width, int height, Colour c) {
    if (picture.pixels == nullptr || width <= 0 || height <= 0) return;
    FillClipped(picture, x, y, int64_t{x} + width, int64_t{y} + height, c);
}

void DrawLine(const Raster& picture, int x, int y, int dx, int dy, Colour c) {
    const Raster& r = picture;
    if (r.pixels == nullptr) return;
    // Straight lines, the only ones the program draws, are boxes one pixel thick that end
    // just before (x + dx, y + dy).
    if (dy == 0) {
        if (dx > 0) FillClipped(r, x, y, int64_t{x} + dx, int64_t{y} + 1, c);
        if (dx < 0) FillClipped(r, int64_t{x} + dx + 1, y, int64_t{x} + 1, int64_t{y} + 1, c);
        return;
    }
    if (dx == 0) {
        if (dy > 0) FillClipped(r, x, y, int64_t{x} + 1, int64_t{y} + dy, c);
        if (dy < 0) FillClipped(r, x, int64_t{y} + dy + 1, int64_t{x} + 1, int64_t{y} + 1, c);
        return;
    }
    // A slanted line, stepped as Bresenham's algorithm does, the end point left out.
    const int64_t ax = dx < 0 ? -int64_t{dx} : dx;
    const int64_t ay = dy < 0 ? -int64_t{dy} : dy;
    const int sx = dx < 0 ? -1 : 1;
    const int sy = dy < 0 ? -1 : 1;
    int64_t px = x;
    int64_t py = y;
    int64_t error = ax - ay;
    const int64_t steps = std::max(ax, ay);
    for (int64_t i = 0; i < steps; ++i) {
        if (Inside(r, px, py)) r.Row(static_cast<int>(py))[px] = c & 0x00FFFFFFu;
        const int64_t twice = 2 * error;
        if (twice > -ay) {
            error -= ay;
            px += sx;
        }
        if (twice < ax) {
            error += ax;
            py += sy;
        }
    }
}

void DrawPicture(const Raster& to, const Raster& from, int x, int y) {
    if (to.pixels == nullptr || from.pixels == nullptr) return;
    const int64_t left = std::max<int64_t>(x, 0);
    const int64_t top = std::max<int64_t>(y, 0);
    const int64_t right = std::min<int64_t>(int64_t{x} + from.width, to.width);
    const int64_t bottom = std::min<int64_t>(int64_t{y} + from.height, to.height);
    if (left >= right || top >= bottom) return;
    const size_t count = static_cast<size_t>(right - left);
    // A picture drawn onto itself overlaps its own rows; walking the rows away from the shift
    // and moving (not copying) each one reads every source row before it is overwritten.
    const bool upward = from.pixels == to.pixels && y > 0;
    for (int64_t i = 0; i < bottom - top; ++i) {
        const int64_t row = upward ? bottom - 1 - i : top + i;
        const Colour* src = from.Row(static_cast<int>(row - y)) + (left - x);
        std::memmove(to.Row(static_cast<int>(row)) + left, src, count * sizeof(Colour));
    }
}

}  // namespace glyphcast
