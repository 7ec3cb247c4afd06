/*
 * Converts one stored row per call into packed colour bytes, bottom-up with padding or top-down
 * without, in a buffer the caller has sized.
 */
#include "render/row_buffer.h"

#include <cstring>

namespace glyphcast {

void RowBuffer::CopyRow(int32_t index, uint8_t* out) const {
    const Colour* pixel = picture_.Row(picture_.height - 1 - index);
    const int32_t width = picture_.width;
    for (int32_t x = 0; x < width; ++x) {
        Colour c = pixel[x];
        out[0] = static_cast<uint8_t>(BlueOf(c));
        out[1] = static_cast<uint8_t>(GreenOf(c));
        out[2] = static_cast<uint8_t>(RedOf(c));
        out += 3;
    }
    // out is now past the last pixel: width 5 gives 15 colour bytes and 5 % 4 = 1 zero, 16 in all.
    std::memset(out, 0, static_cast<size_t>(width % 4));
}

void RowBuffer::CopyRowRgbTopDown(int32_t top, uint8_t* out) const {
    const Colour* pixel = picture_.Row(top);
    const int32_t width = picture_.width;
    for (int32_t x = 0; x < width; ++x) {
        Colour c = pixel[x];
        out[0] = static_cast<uint8_t>(RedOf(c));
        out[1] = static_cast<uint8_t>(GreenOf(c));
        out[2] = static_cast<uint8_t>(BlueOf(c));
        // Ends after exactly 3 x width bytes, so the JPEG writer's scratch row needs no padding
        // room.
        out += 3;
    }
}

}  // namespace glyphcast
