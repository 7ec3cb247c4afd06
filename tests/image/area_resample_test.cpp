#include "image/area_resample.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <string>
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

// The row-by-row rescale against the whole-picture one, rows arriving from the top or from the
// bottom, some of them never arriving (they count as black, as rows a decoder did not reach).
TEST(AreaRowResamplerTest, EqualsTheWholePictureRescaleInEitherOrderWithRowsMissing) {
    const struct { int width, height; } sources[] = {{37, 23}, {5, 700}, {1, 1}, {64, 3}};
    for (const auto& source : sources) {
        Owned src(source.width, source.height);
        uint32_t seed = 11;
        for (Colour& c : src.pixels) {
            seed = seed * 1664525u + 1013904223u;
            c = seed >> 8;
        }
        const std::pair<int, int> targets[] = {{5, 3},
                                               {74, 46},
                                               {1, 1},
                                               {source.width, 1},
                                               {3, 2},
                                               {111, 7},
                                               {2, source.height * 3},
                                               {1, source.height - 1 > 0 ? source.height - 1 : 1}};
        // Every row; every third row missing; only the first half arriving.
        for (int missing : {0, 1, 2}) {
            std::vector<bool> arrives(static_cast<size_t>(source.height), true);
            for (int y = 0; y < source.height; ++y) {
                if (missing == 1) arrives[size_t(y)] = y % 3 != 1;
                if (missing == 2) arrives[size_t(y)] = y < source.height / 2;
            }
            Owned blackened(source.width, source.height);
            for (int y = 0; y < source.height; ++y) {
                if (!arrives[size_t(y)]) continue;
                std::copy(src.raster.Row(y), src.raster.Row(y) + source.width,
                          blackened.raster.Row(y));
            }
            for (const auto& [tw, th] : targets) {
                Owned expected(tw, th);
                AreaResample(blackened.raster, expected.raster);
                for (RowOrder order : {RowOrder::kTopDown, RowOrder::kBottomUp}) {
                    SCOPED_TRACE(std::to_string(source.width) + " x " +
                                 std::to_string(source.height) + " to " + std::to_string(tw) +
                                 " x " + std::to_string(th) + ", missing " +
                                 std::to_string(missing) +
                                 (order == RowOrder::kTopDown ? ", top down" : ", bottom up"));
                    Owned got(tw, th);
                    std::fill(got.pixels.begin(), got.pixels.end(), 0xDEADBEEFu);
                    AreaRowResampler resampler(source.width, source.height, order, got.raster);
                    for (int k = 0; k < source.height; ++k) {
                        const int y = order == RowOrder::kTopDown ? k : source.height - 1 - k;
                        if (!arrives[size_t(y)]) continue;
                        // The top byte is not part of the colour; a decoder may leave anything
                        // there.
                        std::vector<Colour> row(src.raster.Row(y),
                                                src.raster.Row(y) + source.width);
                        for (Colour& c : row) c |= 0xFF000000u;
                        resampler.PutRow(y, row.data());
                    }
                    resampler.Finish();
                    EXPECT_EQ(got.pixels, expected.pixels);
                }
            }
        }
    }
}

TEST(AreaRowResamplerTest, RowsOutOfOrderOrOutsideThePictureAreIgnored) {
    Owned src(4, 6);
    for (size_t i = 0; i < src.pixels.size(); ++i) src.pixels[i] = MakeColour(40 * (i % 6), 9, 200);
    Owned expected(2, 3);
    AreaResample(src.raster, expected.raster);
    Owned got(2, 3);
    AreaRowResampler resampler(4, 6, RowOrder::kTopDown, got.raster);
    const Colour white[4] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
    resampler.PutRow(-1, white);
    for (int y = 0; y < 6; ++y) {
        resampler.PutRow(y, src.raster.Row(y));
        resampler.PutRow(y, white);                 // the same row again
        if (y > 0) resampler.PutRow(y - 1, white);  // an earlier one
    }
    resampler.PutRow(6, white);
    resampler.Finish();
    EXPECT_EQ(got.pixels, expected.pixels);
}

}  // namespace
}  // namespace glyphcast
