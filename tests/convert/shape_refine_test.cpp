#include "convert/shape_refine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "convert/local_contrast.h"

namespace glyphcast {
namespace {

// A small table on a 2 x 4 sub-cell grid: blank, full, a left bar, a top bar, a diagonal.
// (The refinement works on any table; the font's own shapes are tested where they are
// measured.)
GlyphShapes MadeUpShapes() {
    GlyphShapes shapes;
    shapes.subColumns = 2;
    shapes.subRows = 4;
    shapes.characters = CharactersOf(" #|-/");
    shapes.coverage = {
        0, 0, 0, 0, 0, 0, 0, 0,  // blank
        1, 1, 1, 1, 1, 1, 1, 1,  // full
        1, 0, 1, 0, 1, 0, 1, 0,  // left bar
        1, 1, 1, 1, 0, 0, 0, 0,  // top half
        0, 1, 0, 1, 1, 0, 1, 0,  // diagonal
    };
    return shapes;
}

// The error the refinement lowers, computed directly: the grid's ink minus the target,
// blurred twice by a Gaussian of blurCells cell widths (sampled as one of sqrt 2 times the
// deviation, as a blur seen through itself is), taken against itself.
double BlurredError(const GlyphShapes& shapes, const std::vector<float>& target, int32_t columns,
                    int32_t rows, double blurCells, const std::vector<int32_t>& chosen) {
    const int32_t sc = shapes.subColumns;
    const int32_t sr = shapes.subRows;
    const int32_t width = columns * sc;
    const int32_t height = rows * sr;
    std::vector<double> diff(static_cast<size_t>(width * height));
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const auto glyph = static_cast<size_t>(chosen[(y / sr) * columns + x / sc]);
            const size_t k = static_cast<size_t>((y % sr) * sc + x % sc);
            diff[y * width + x] = shapes.Of(glyph)[k] - target[y * width + x];
        }
    }
    const double sx = blurCells * std::sqrt(2.0) * sc;
    const double sy = blurCells * std::sqrt(2.0) * sr / 2.0;
    const auto rx = static_cast<int32_t>(std::ceil(3 * sx));
    const auto ry = static_cast<int32_t>(std::ceil(3 * sy));
    double normX = 0;
    double normY = 0;
    for (int32_t d = -rx; d <= rx; ++d) normX += std::exp(-0.5 * d * d / (sx * sx));
    for (int32_t d = -ry; d <= ry; ++d) normY += std::exp(-0.5 * d * d / (sy * sy));
    double error = 0;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            for (int32_t y2 = std::max(0, y - ry); y2 <= std::min(height - 1, y + ry); ++y2) {
                for (int32_t x2 = std::max(0, x - rx); x2 <= std::min(width - 1, x + rx); ++x2) {
                    const double w = std::exp(-0.5 * (x2 - x) * (x2 - x) / (sx * sx)) / normX *
                                     std::exp(-0.5 * (y2 - y) * (y2 - y) / (sy * sy)) / normY;
                    error += diff[y * width + x] * w * diff[y2 * width + x2];
                }
            }
        }
    }
    return error;
}

TEST(ShapeRefineTest, NeverRaisesTheBlurredErrorAndMendsAPoorStart) {
    const GlyphShapes shapes = MadeUpShapes();
    constexpr int32_t kColumns = 6;
    constexpr int32_t kRows = 4;
    struct Case {
        const char* what;
        double blur;
        int passes;
    };
    const Case cases[] = {
        {"sharp, one sweep", 0.2, 1}, {"reading distance", 0.35, 3}, {"far", 1.0, 3}};
    std::mt19937 random(5);
    std::uniform_real_distribution<float> level(0.0f, 1.0f);
    std::uniform_int_distribution<int32_t> glyph(0, 4);
    for (const Case& c : cases) {
        for (int trial = 0; trial < 4; ++trial) {
            // Half the trials ask for a tiling of the table's own glyphs, which a blank
            // start misses entirely; the others for noise.
            std::vector<int32_t> tiles(kColumns * kRows);
            for (int32_t& t : tiles) t = glyph(random);
            std::vector<float> target(static_cast<size_t>(kColumns * kRows * 8));
            for (int32_t y = 0; y < kRows * 4; ++y) {
                for (int32_t x = 0; x < kColumns * 2; ++x) {
                    const auto tile = static_cast<size_t>(tiles[(y / 4) * kColumns + x / 2]);
                    target[y * kColumns * 2 + x] =
                        trial % 2 == 0 ? shapes.Of(tile)[static_cast<size_t>((y % 4) * 2 + x % 2)]
                                       : level(random);
                }
            }
            std::vector<int32_t> chosen(tiles.size(), 0);
            const double before = BlurredError(shapes, target, kColumns, kRows, c.blur, chosen);
            RefineByBlurredInk(shapes, target, kColumns, kRows, c.blur, c.passes, chosen);
            const double after = BlurredError(shapes, target, kColumns, kRows, c.blur, chosen);
            EXPECT_LT(after, before) << c.what << ", trial " << trial;
            if (trial % 2 == 0 && c.passes > 1) {
                EXPECT_LT(after, 0.1 * before) << c.what << ", trial " << trial;
            }
        }
    }
}

TEST(ShapeRefineTest, LeavesAnExactChoiceAndRefusesMismatchedSizes) {
    const GlyphShapes shapes = MadeUpShapes();
    const std::vector<int32_t> exact = {1, 2, 3, 4};  // a 2 x 2 grid
    std::vector<float> target(32);
    for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 4; ++x) {
            target[y * 4 + x] = shapes.Of(static_cast<size_t>(
                exact[(y / 4) * 2 + x / 2]))[static_cast<size_t>((y % 4) * 2 + x % 2)];
        }
    }
    std::vector<int32_t> chosen = exact;
    RefineByBlurredInk(shapes, target, 2, 2, 0.35, 3, chosen);
    EXPECT_EQ(chosen, exact);
    // A target of the wrong size changes nothing rather than reading past it.
    std::vector<int32_t> blank(4, 0);
    RefineByBlurredInk(shapes, std::vector<float>(31, 1.0f), 2, 2, 0.35, 3, blank);
    EXPECT_EQ(blank, std::vector<int32_t>(4, 0));
}

TEST(LocalContrastTest, KeepsFlatPlanesAndPushesEdgesApartWithinRange) {
    constexpr int32_t kWidth = 24;
    constexpr int32_t kHeight = 12;
    std::vector<float> flat(kWidth * kHeight, 0.3f);
    RaiseLocalContrast(flat, kWidth, kHeight, 3.0, 3.0, 4.0f);
    for (float v : flat) EXPECT_NEAR(v, 0.3f, 1e-6f);

    // A vertical edge from 0.2 to 0.4: beside it each side moves away from the other, far
    // from it (beyond the blur's reach) nothing moves, and a gain large enough clips to 0 .. 1.
    std::vector<float> edge(kWidth * kHeight);
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) edge[y * kWidth + x] = x < kWidth / 2 ? 0.2f : 0.4f;
    }
    std::vector<float> raised = edge;
    RaiseLocalContrast(raised, kWidth, kHeight, 1.0, 1.0, 3.0f);
    const int32_t mid = kHeight / 2 * kWidth;
    EXPECT_LT(raised[mid + kWidth / 2 - 1], 0.2f - 0.05f);
    EXPECT_GT(raised[mid + kWidth / 2], 0.4f + 0.05f);
    EXPECT_NEAR(raised[mid], 0.2f, 1e-6f);
    EXPECT_NEAR(raised[mid + kWidth - 1], 0.4f, 1e-6f);
    std::vector<float> clipped = edge;
    RaiseLocalContrast(clipped, kWidth, kHeight, 1.0, 1.0, 50.0f);
    EXPECT_EQ(clipped[mid + kWidth / 2 - 1], 0.0f);
    EXPECT_EQ(clipped[mid + kWidth / 2], 1.0f);
}

}  // namespace
}  // namespace glyphcast
