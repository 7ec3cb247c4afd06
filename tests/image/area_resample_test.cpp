#include "image/area_resample.h"

#include <gtest/gtest.h>
#include <cmath>
#include <vector>

namespace glyphcast {
namespace {

struct Owned {
    std::vector<Colour> pixels;
    Raster raster;
    Owned(int width, int height) : pixels(size_t(width) * size_t(height)) {
        raster = Raster{width, height, pixels.data()};
    }
};

// The mean of the source area under each target pixel, in doubles: the rule itself, with
// the overlap of every source pixel measured directly.
double ReferenceChannel(const Raster& src, int tw, int th, int tx, int ty, int shift) {
    const double x0 = double(tx) * src.width / tw, x1 = double(tx + 1) * src.width / tw;
    const double y0 = double(ty) * src.height / th, y1 = double(ty + 1) * src.height / th;
    double sum = 0;
    for (int y = int(std::floor(y0)); y < std::ceil(y1) && y < src.height; ++y) {
        const double wy = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
        for (int x = int(std::floor(x0)); x < std::ceil(x1) && x < src.width; ++x) {
            const double wx = std::min<double>(x + 1, x1) - std::max<double>(x, x0);
            sum += wx * wy * double((src.Row(y)[x] >> shift) & 0xFF);
        }
    }
    return sum / ((x1 - x0) * (y1 - y0));
}

void ExpectAreaMeans(int width, int height, std::vector<std::pair<int, int>> sizes) {
    Owned src(width, height);
    uint32_t seed = 7;
    for (Colour& c : src.pixels) {
        seed = seed * 1664525u + 1013904223u;
        c = seed >> 8;  // random R, G, B; the top byte stays zero
    }
    for (const auto& [target_width, target_height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + " to " +
                     std::to_string(target_width) + " x " + std::to_string(target_height));
        Owned dst(target_width, target_height);
        AreaResample(src.raster, dst.raster);
        double worst = 0;
        for (int y = 0; y < target_height; ++y) {
            for (int x = 0; x < target_width; ++x) {
                const Colour got = dst.raster.Row(y)[x];
                ASSERT_EQ(got >> 24, 0u);
                for (int shift : {0, 8, 16}) {
                    const double want =
                        ReferenceChannel(src.raster, target_width, target_height, x, y, shift);
                    worst = std::max(worst, std::fabs(double((got >> shift) & 0xFF) - want));
                }
            }
        }
        // The exact mean, rounded to the nearest level.
        EXPECT_LE(worst, 0.5 + 1e-9);
    }
}

TEST(AreaResampleTest, EveryPixelIsTheAreaWeightedMeanOfWhatItCovers) {
    ExpectAreaMeans(37, 23,
                    {{5, 3}, {74, 46}, {13, 50}, {1, 1}, {36, 23}, {38, 22}, {111, 7}, {37, 1}});
    // Tall spans: hundreds of whole rows summed into one target row.
    ExpectAreaMeans(5, 700, {{2, 1}, {3, 2}, {5, 3}});
}

TEST(AreaResampleTest, UniformAreasAndWholeBlocksComeOutExactly) {
    Owned flat(29, 17);
    std::fill(flat.pixels.begin(), flat.pixels.end(), MakeColour(201, 7, 255));
    for (const auto& size :
         {std::pair{3, 5}, std::pair{300, 2}, std::pair{29, 16}, std::pair{1, 1}}) {
        Owned dst(size.first, size.second);
        AreaResample(flat.raster, dst.raster);
        for (Colour c : dst.pixels)
            ASSERT_EQ(c, MakeColour(201, 7, 255)) << size.first << "x" << size.second;
    }
    // 4 x 2 halved: each result is the plain mean of its 2 x 2 block.
    Owned blocks(4, 2);
    blocks.pixels = {MakeColour(0, 10, 100), MakeColour(4, 20, 100), MakeColour(255, 0, 1),
                     MakeColour(255, 0, 3),  MakeColour(8, 30, 100), MakeColour(12, 40, 100),
                     MakeColour(1, 0, 5),    MakeColour(3, 0, 7)};
    blocks.raster.pixels = blocks.pixels.data();
    Owned half(2, 1);
    AreaResample(blocks.raster, half.raster);
    EXPECT_EQ(half.pixels[0], MakeColour(6, 25, 100));
    EXPECT_EQ(half.pixels[1], MakeColour(129, 0, 4));
}

}  // namespace
}  // namespace glyphcast
