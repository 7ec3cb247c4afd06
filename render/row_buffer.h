#pragma once

#include <cstddef>
#include <cstdint>

#include "image/picture_load.h"

namespace glyphcast {

// A picture as the writers see it: 24 bits per pixel in the order blue, green, red, rows
// bottom-up (buffer row 0 is the bottom row of the picture), each row padded to the stride
// 3 x width + (width mod 4), which is 3 x width rounded up to a multiple of four.
//
// The rows are produced on demand from the slot's pixels instead of being copied as a whole:
// a 32767-pixel square picture would otherwise need three more gigabytes just to be written.
// Every byte a writer receives is the byte the whole copy would have held.
class RowBuffer {
  public:
    explicit RowBuffer(const Raster& picture) : picture_(picture) {}

    int32_t width() const { return picture_.width; }
    int32_t height() const { return picture_.height; }
    int32_t stride() const { return StrideFor(picture_.width); }
    // Size of all rows together: what a full copy would occupy.
    uint64_t size() const {
        return static_cast<uint64_t>(stride()) * static_cast<uint64_t>(picture_.height);
    }

    static int32_t StrideFor(int32_t width) { return 3 * width + width % 4; }

    // Writes buffer row `index` (0 is the bottom row of the picture) to out: stride bytes,
    // blue, green, red per pixel, padding bytes zero.
    void CopyRow(int32_t index, uint8_t* out) const;

    // Writes the picture row `top` rows below the top edge in red, green, blue order without
    // padding: buffer row height - 1 - top with each pixel's bytes reversed, as libjpeg wants it.
    void CopyRowRgbTopDown(int32_t top, uint8_t* out) const;

  private:
    Raster picture_;
};

}  // namespace glyphcast
