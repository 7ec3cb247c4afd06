#pragma once

#include <cstddef>
#include <functional>

#include "image/colour.h"

namespace glyphcast {

// Largest side a picture can have (sizes are recorded as signed 16-bit values).
constexpr int kMaxSide = 32767;

// Every picture is stored as one Colour (0x00BBGGRR) per pixel, rows top to bottom, so each
// colour is kept exactly. A Raster is a view of such pixels; it owns nothing.
struct Raster {
    int width = 0;
    int height = 0;
    Colour* pixels = nullptr;  // width * height values, row after row
    Colour* Row(int y) const {
        return pixels + static_cast<size_t>(y) * static_cast<size_t>(width);
    }
};

struct PictureSize {
    int width = 0;
    int height = 0;
    bool operator==(const PictureSize&) const = default;
};
// Given a picture's own size, the size a reader wants it at.
using SizeRule = std::function<PictureSize(PictureSize own)>;

// How closely a rescaled load must match loading whole and rescaling afterwards. With
// kApproximateGrey the reader uses nothing but each pixel's brightness: a decoder that can
// get brightness alone for less work (JPEG) may hand out grey pixels instead of colour.
enum class RescaleFidelity { kExact, kApproximate, kApproximateGrey };

}  // namespace glyphcast
