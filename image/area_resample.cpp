#include "image/area_resample.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace glyphcast {

namespace {

// Weights are fixed-point fractions of 1 << kWeightBits; along each axis the weights of one
// target pixel sum to exactly that, so a uniform area keeps its colour exactly.
constexpr int kWeightBits = 14;
constexpr uint64_t kRoundHalf = uint64_t{1} << (2 * kWeightBits - 1);

// For each target index along one axis: the first source index it covers, how many it
// covers, and where its weights start in `weights`.
struct AxisWeights {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<size_t> start;
    std::vector<uint32_t> weights;
};

// Target pixel t covers the source interval [t * src / dst, (t + 1) * src / dst). Measured in
// units of 1 / dst source pixel that is [t * src, (t + 1) * src), and source pixel s covers
// [s * dst, (s + 1) * dst), so every overlap is an exact integer and the overlaps of one
// target pixel sum to src. The weights come from the running sum of the overlaps, so their
// rounding errors cannot add up.
AxisWeights MakeAxis(int src, int dst) {
    AxisWeights axis;
    axis.first.resize(static_cast<size_t>(dst));
    axis.count.resize(static_cast<size_t>(dst));
    axis.start.resize(static_cast<size_t>(dst));
    for (int t = 0; t < dst; ++t) {
        const int64_t lo = int64_t{t} * src;
        const int64_t hi = lo + src;
        const int64_t s0 = lo / dst;
        const int64_t s1 = (hi - 1) / dst;
        axis.first[static_cast<size_t>(t)] = static_cast<int>(s0);
        axis.count[static_cast<size_t>(t)] = static_cast<int>(s1 - s0 + 1);
        axis.start[static_cast<size_t>(t)] = axis.weights.size();
        int64_t covered = 0;
        uint32_t given = 0;
        for (int64_t s = s0; s <= s1; ++s) {
            covered += std::min(hi, (s + 1) * dst) - std::max(lo, s * dst);
            const auto total = static_cast<uint32_t>((covered << kWeightBits) / src);
            axis.weights.push_back(total - given);
            given = total;
        }
    }
    return axis;
}

}  // namespace

void AreaResample(const Raster& source, const Raster& target) {
    const AxisWeights columns = MakeAxis(source.width, target.width);
    const AxisWeights rows = MakeAxis(source.height, target.height);
    // One row of per-byte sums: the vertical pass runs first, over whole rows of bytes, in a
    // loop simple enough for the compiler to vectorise; the horizontal pass then reads only
    // one accumulated row per target row.
    const size_t row_bytes = static_cast<size_t>(source.width) * sizeof(Colour);
    std::vector<uint32_t> sums(row_bytes);
    for (int ty = 0; ty < target.height; ++ty) {
        const auto tyi = static_cast<size_t>(ty);
        const uint32_t* weight = rows.weights.data() + rows.start[tyi];
        uint32_t* __restrict acc = sums.data();
        for (int k = 0; k < rows.count[tyi]; ++k) {
            const auto* __restrict bytes =
                reinterpret_cast<const uint8_t*>(source.Row(rows.first[tyi] + k));
            const uint32_t w = weight[k];
            if (k == 0) {
                for (size_t i = 0; i < row_bytes; ++i) acc[i] = bytes[i] * w;
            } else {
                for (size_t i = 0; i < row_bytes; ++i) acc[i] += bytes[i] * w;
            }
        }
        Colour* out = target.Row(ty);
        for (int tx = 0; tx < target.width; ++tx) {
            const auto txi = static_cast<size_t>(tx);
            const uint32_t* cw = columns.weights.data() + columns.start[txi];
            const uint32_t* cell = acc + static_cast<size_t>(columns.first[txi]) * 4;
            uint64_t red = kRoundHalf;
            uint64_t green = kRoundHalf;
            uint64_t blue = kRoundHalf;
            for (int k = 0; k < columns.count[txi]; ++k) {
                const uint64_t w = cw[k];
                red += cell[0] * w;
                green += cell[1] * w;
                blue += cell[2] * w;
                cell += 4;
            }
            out[tx] = MakeColour(static_cast<uint32_t>(red >> (2 * kWeightBits)),
                                 static_cast<uint32_t>(green >> (2 * kWeightBits)),
                                 static_cast<uint32_t>(blue >> (2 * kWeightBits)));
        }
    }
}

}  // namespace glyphcast
