#include "convert/local_contrast.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace glyphcast {
namespace {

// One pass of a box filter of 2 radius + 1 samples along a line of count values spaced
// stride apart, the line's end values repeated beyond its ends; from and to do not overlap.
void BoxLine(const float* from, float* to, int32_t count, size_t stride, int32_t radius) {
    const float scale = 1.0f / static_cast<float>(2 * radius + 1);
    const auto at = [&](int32_t i) {
        return from[static_cast<size_t>(std::clamp(i, 0, count - 1)) * stride];
    };
    float sum = 0;
    for (int32_t i = -radius; i <= radius; ++i) sum += at(i);
    for (int32_t i = 0; i < count; ++i) {
        to[static_cast<size_t>(i) * stride] = sum * scale;
        sum += at(i + radius + 1) - at(i - radius);
    }
}

// BoxLine down every column of a width x height plane at once, row after row, so that the
// plane is read in the order it is stored; each column gets the very sums BoxLine gives it.
void BoxColumns(const float* from, float* to, int32_t width, int32_t height, int32_t radius,
                std::vector<float>& sums) {
    const float scale = 1.0f / static_cast<float>(2 * radius + 1);
    const auto row = [&](int32_t i) {
        return from + static_cast<size_t>(std::clamp(i, 0, height - 1)) * width;
    };
    sums.assign(static_cast<size_t>(width), 0.0f);
    for (int32_t i = -radius; i <= radius; ++i) {
        const float* line = row(i);
        for (int32_t x = 0; x < width; ++x) sums[static_cast<size_t>(x)] += line[x];
    }
    for (int32_t i = 0; i < height; ++i) {
        float* out = to + static_cast<size_t>(i) * width;
        const float* enter = row(i + radius + 1);
        const float* leave = row(i - radius);
        for (int32_t x = 0; x < width; ++x) {
            float& sum = sums[static_cast<size_t>(x)];
            out[x] = sum * scale;
            sum += enter[x] - leave[x];
        }
    }
}

// The radius of a box whose three passes spread as a Gaussian of deviation sigma does.
int32_t BoxRadius(double sigma) {
    // Three boxes of width w have variance 3 (w^2 - 1) / 12.
    const double width = std::sqrt(4.0 * sigma * sigma + 1.0);
    return std::max(0, static_cast<int32_t>(std::lround((width - 1.0) / 2.0)));
}

}  // namespace

void RaiseLocalContrast(std::vector<float>& ink, int32_t width, int32_t height, double sigmaX,
                        double sigmaY, float gain) {
    const size_t plane = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (width <= 0 || height <= 0 || ink.size() != plane) return;
    std::vector<float> mean = ink;
    std::vector<float> spare(plane);
    std::vector<float> sums;
    const int32_t rx = BoxRadius(sigmaX);
    const int32_t ry = BoxRadius(sigmaY);
    for (int pass = 0; pass < 3; ++pass) {
        for (int32_t y = 0; y < height; ++y) {
            const size_t row = static_cast<size_t>(y) * static_cast<size_t>(width);
            BoxLine(mean.data() + row, spare.data() + row, width, 1, rx);
        }
        BoxColumns(spare.data(), mean.data(), width, height, ry, sums);
    }
    for (size_t p = 0; p < plane; ++p) {
        ink[p] = std::clamp(mean[p] + gain * (ink[p] - mean[p]), 0.0f, 1.0f);
    }
}

}  // namespace glyphcast
