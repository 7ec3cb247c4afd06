#include "convert/shape_sampling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "convert/cell_matcher.h"

namespace glyphcast {
namespace {

// A small table on a 2 x 4 sub-cell grid: blank, full, bars, halves and a diagonal.
GlyphShapes MadeUpShapes() {
    GlyphShapes shapes;
    shapes.subColumns = 2;
    shapes.subRows = 4;
    shapes.characters = {" ", "#", "|", "-", "/", "!", "_", "'"};
    shapes.coverage = {
        0,    0,    0, 0, 0, 0, 0, 0,  // blank
        1,    1,    1, 1, 1, 1, 1, 1,  // full
        1,    0,    1, 0, 1, 0, 1, 0,  // left bar
        1,    1,    1, 1, 0, 0, 0, 0,  // top half
        0,    1,    0, 1, 1, 0, 1, 0,  // diagonal
        0,    1,    0, 1, 0, 1, 0, 1,  // right bar
        0,    0,    0, 0, 0, 0, 1, 1,  // bottom line
        0.5f, 0.5f, 0, 0, 0, 0, 0, 0,  // a light mark at the top
    };
    return shapes;
}

// A made-up picture of the grid's sub-cell size: blobs, lines and noise, so that cells pick
// many different characters and the refinement changes many of them.
std::vector<Colour> MadeUpPicture(int32_t width, int32_t height) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-40, 40);
    std::vector<Colour> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            int level = 128 + static_cast<int>(100 * ((x * 7 + y * 3) % 50 < 25 ? 1 : -1) *
                                               ((x / 9 + y / 13) % 3 == 0 ? 1 : 0));
            if (x % 17 == 0 || (x + y) % 23 == 0) level = 20;
            level = std::clamp(level + noise(random), 0, 255);
            const auto v = static_cast<uint32_t>(level);
            pixels[static_cast<size_t>(y) * width + x] =
                MakeColour(v, static_cast<uint32_t>(255 - level) / 2 + 60, v / 2);
        }
    }
    return pixels;
}

// The first choices are made in bands of rows on several threads for a large grid; any
// number of bands, including more than the grid has rows, gives what one band gives, in
// every mode that matches cells and for shape and tone alike.
TEST(ShapeSamplingTest, BandsOfRowsOnThreadsGiveWhatOneBandGives) {
    constexpr int32_t kColumns = 37;
    constexpr int32_t kRows = 11;
    const GlyphShapes shapes = MadeUpShapes();
    std::vector<Colour> pixels =
        MadeUpPicture(kColumns * shapes.subColumns, kRows * shapes.subRows);
    const Raster raster{kColumns * shapes.subColumns, kRows * shapes.subRows, pixels.data()};
    for (const CharacterChoice choice : {CharacterChoice::kShape, CharacterChoice::kTone}) {
        const auto matcher = std::make_shared<const CellMatcher>(shapes, choice);
        for (const ConversionMode mode : {ConversionMode::kMonochrome, ConversionMode::kColoured}) {
            auto sampled = [&](int threads) {
                SampleGrid grid;
                grid.columns = kColumns;
                grid.rows = kRows;
                grid.mode = mode;
                grid.matcher = matcher;
                const size_t cells = static_cast<size_t>(kColumns) * kRows;
                grid.grey.assign(cells, 0);
                if (mode == ConversionMode::kColoured) grid.colour.assign(cells, 0);
                grid.characters.assign(cells, ' ');
                SampleCellsByShape(raster, grid, threads);
                return grid;
            };
            const SampleGrid one = sampled(1);
            // The picture must ask for several characters, or the comparison shows little.
            EXPECT_GE(std::set<char>(one.characters.begin(), one.characters.end()).size(),
                      choice == CharacterChoice::kShape ? 4u : 2u);
            for (const int threads : {2, 3, 5, kRows + 4, 0}) {
                const SampleGrid banded = sampled(threads);
                EXPECT_EQ(banded.characters, one.characters) << threads << " bands";
                EXPECT_EQ(banded.grey, one.grey) << threads << " bands";
                EXPECT_EQ(banded.colour, one.colour) << threads << " bands";
            }
        }
    }
}

// A grid large enough to be refined in bands on several threads chooses the same characters
// on one, two or eight threads: its bands follow from the grid, never from the processors, so
// every machine writes the same text. The grid must be refined in more than one band, and the
// refinement must change characters, or the comparison shows nothing.
TEST(ShapeSamplingTest, OneTwoOrEightThreadsChooseTheSameCharacters) {
    constexpr int32_t kColumns = 128;
    constexpr int32_t kRows = 72;
    const GlyphShapes shapes = MadeUpShapes();
    std::vector<Colour> pixels =
        MadeUpPicture(kColumns * shapes.subColumns, kRows * shapes.subRows);
    const Raster raster{kColumns * shapes.subColumns, kRows * shapes.subRows, pixels.data()};
    const auto matcher = std::make_shared<const CellMatcher>(shapes, CharacterChoice::kShape);
    auto sampled = [&](int threads) {
        SampleGrid grid;
        grid.columns = kColumns;
        grid.rows = kRows;
        grid.mode = ConversionMode::kMonochrome;
        grid.matcher = matcher;
        const size_t cells = static_cast<size_t>(kColumns) * kRows;
        grid.grey.assign(cells, 0);
        grid.characters.assign(cells, ' ');
        SampleCellsByShape(raster, grid, threads);
        return grid.characters;
    };
    const std::string one = sampled(1);
    EXPECT_GE(std::set<char>(one.begin(), one.end()).size(), 4u);
    for (const int threads : {2, 8}) EXPECT_EQ(sampled(threads), one) << threads << " threads";
}

}  // namespace
}  // namespace glyphcast
