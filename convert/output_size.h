#pragma once

#include <cstdint>

namespace glyphcast {

// Largest predicted side of a glyph picture that a conversion may produce.
constexpr int32_t kOutputSizeLimit = 8192;

struct PredictedSize {
    int32_t width = 0;
    int32_t height = 0;
    bool overLimit = false;  // shown in red; blocks Convert and saving as a picture
};

// The size label's prediction: (side div 100) x q x pitch per direction, with q the size
// percentage minus one, clamped at zero. The division comes first and truncates.
inline PredictedSize PredictOutputSize(int32_t pictureWidth, int32_t pictureHeight, int32_t q,
                                       int32_t pitchX, int32_t pitchY) {
    // Computed in 64 bits so that out-of-range settings from the command line cannot wrap.
    auto side = [q](int32_t extent, int32_t pitch) {
        int64_t v = int64_t{extent / 100} * q * pitch;
        if (v < 0) v = 0;
        return v;
    };
    int64_t x = side(pictureWidth, pitchX);
    int64_t y = side(pictureHeight, pitchY);
    PredictedSize out;
    out.overLimit = x > kOutputSizeLimit || y > kOutputSizeLimit;
    out.width = static_cast<int32_t>(x > INT32_MAX ? INT32_MAX : x);
    out.height = static_cast<int32_t>(y > INT32_MAX ? INT32_MAX : y);
    return out;
}

}  // namespace glyphcast
