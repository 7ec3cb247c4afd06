#include "image/area_resample.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace glyphcast {

namespace {

// Along one axis, target pixel t covers the source interval [t * src / dst,
// (t + 1) * src / dst). Measured in units of 1 / dst source pixel that is [t * src,
// (t + 1) * src), and source pixel s covers [s * dst, (s + 1) * dst), so every overlap is an
// exact integer, the overlaps of one target pixel sum to src, and a source pixel lying wholly
// inside the target pixel has overlap dst. The mean is then exact up to the final rounding.
struct AxisOverlaps {
    std::vector<int> first;     // first source index of each target index
    std::vector<int> count;     // how many source indices it covers
    std::vector<size_t> start;  // where its overlaps begin in `overlap`
    std::vector<uint32_t> overlap;
};

AxisOverlaps MakeAxis(int src, int dst) {
    AxisOverlaps axis;
    axis.first.resize(static_cast<size_t>(dst));
    axis.count.resize(static_cast<size_t>(dst));
    axis.start.resize(static_cast<size_t>(dst));
    for (int t = 0; t < dst; ++t) {
        const int64_t lo = int64_t{t} * src;
        const int64_t hi = lo + src;
        const int64_t s0 = lo / dst;
        const int64_t s1 = (hi - 1) / dst;
        const auto ti = static_cast<size_t>(t);
        axis.first[ti] = static_cast<int>(s0);
        axis.count[ti] = static_cast<int>(s1 - s0 + 1);
        axis.start[ti] = axis.overlap.size();
        for (int64_t s = s0; s <= s1; ++s) {
            axis.overlap.push_back(
                static_cast<uint32_t>(std::min(hi, (s + 1) * dst) - std::max(lo, s * dst)));
        }
    }
    return axis;
}

// Whole source rows are added as plain bytes into 16-bit sums, which hold 257 rows of 255
// before they must be folded into the 32-bit sums.
constexpr int kRowsPerShortSum = 257;

}  // namespace

void AreaResample(const Raster& source, const Raster& target) {
    const AxisOverlaps columns = MakeAxis(source.width, target.width);
    const AxisOverlaps rows = MakeAxis(source.height, target.height);
    const auto whole_row = static_cast<uint32_t>(target.height);
    // The vertical pass runs first, over whole rows of bytes (four per pixel, the fourth
    // always zero), in loops simple enough for the compiler to vectorise. Each sum is at most
    // 255 x source height, so 32 bits hold it.
    const size_t row_bytes = static_cast<size_t>(source.width) * sizeof(Colour);
    std::vector<uint32_t> sums(row_bytes);
    std::vector<uint16_t> short_sums(row_bytes);
    // Every result is divided by the total overlap, source width x source height.
    const uint64_t total =
        static_cast<uint64_t>(source.width) * static_cast<uint64_t>(source.height);
    for (int ty = 0; ty < target.height; ++ty) {
        const auto tyi = static_cast<size_t>(ty);
        const uint32_t* overlap = rows.overlap.data() + rows.start[tyi];
        uint32_t* __restrict acc = sums.data();
        uint16_t* __restrict partial = short_sums.data();
        std::memset(acc, 0, row_bytes * sizeof(uint32_t));
        int pending = 0;
        auto fold = [&] {
            for (size_t i = 0; i < row_bytes; ++i) acc[i] += partial[i] * whole_row;
            pending = 0;
        };
        for (int k = 0; k < rows.count[tyi]; ++k) {
            const auto* __restrict bytes =
                reinterpret_cast<const uint8_t*>(source.Row(rows.first[tyi] + k));
            const uint32_t w = overlap[k];
            if (w != whole_row) {
                for (size_t i = 0; i < row_bytes; ++i) acc[i] += bytes[i] * w;
            } else if (pending == 0) {
                for (size_t i = 0; i < row_bytes; ++i) partial[i] = bytes[i];
                ++pending;
            } else {
                for (size_t i = 0; i < row_bytes; ++i) {
                    partial[i] = static_cast<uint16_t>(partial[i] + bytes[i]);
                }
                if (++pending == kRowsPerShortSum) fold();
            }
        }
        if (pending > 0) fold();
        Colour* out = target.Row(ty);
        for (int tx = 0; tx < target.width; ++tx) {
            const auto txi = static_cast<size_t>(tx);
            const uint32_t* cw = columns.overlap.data() + columns.start[txi];
            const uint32_t* cell = acc + static_cast<size_t>(columns.first[txi]) * 4;
            uint64_t red = 0;
            uint64_t green = 0;
            uint64_t blue = 0;
            for (int k = 0; k < columns.count[txi]; ++k) {
                const uint64_t w = cw[k];
                red += cell[0] * w;
                green += cell[1] * w;
                blue += cell[2] * w;
                cell += 4;
            }
            out[tx] = MakeColour(static_cast<uint32_t>((red + total / 2) / total),
                                 static_cast<uint32_t>((green + total / 2) / total),
                                 static_cast<uint32_t>((blue + total / 2) / total));
        }
    }
}

}  // namespace glyphcast
