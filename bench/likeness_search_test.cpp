#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bench/likeness_render.h"
#include "bench/likeness_search.h"

namespace glyphcast::bench {
namespace {

// A picture with a light-to-dark ramp, a dark disc and a thin light line, in linear light.
Plane MadePicture(int columns, int rows) {
    const int width = columns * kCellWidth;
    const int height = rows * kCellHeight;
    Plane plane(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double v = 0.9 - 0.7 * x / width;
            const double dx = x - width * 0.35, dy = y - height * 0.5;
            if (dx * dx + dy * dy < 0.09 * height * height) v = 0.05;
            if (std::abs(x - 2 * y / 3 - width / 2) < 2) v = 1.0;
            plane[static_cast<size_t>(y) * width + x] = v;
        }
    }
    return plane;
}

class LikenessSearchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!face.Open()) GTEST_SKIP() << "no monospace font to draw the text with";
    }
    TextFace face;
};

// Cells on every edge and corner, where the blurs clamp, and inside; the grid is small enough
// that a cell's reach meets two edges at once.
TEST_F(LikenessSearchTest, GainsAreTheMeasuresChange) {
    const int columns = 6, rows = 4;
    const double pixels = columns * rows * kCellPixels;
    LikenessSearch search(MadePicture(columns, rows), columns, rows, face);
    search.Start(std::vector<char>(columns * rows, 'o'));
    struct Change {
        int row, column;
        char ch;
    };
    const Change changes[] = {{0, 0, '#'}, {3, 5, ' '}, {0, 5, '|'}, {3, 0, '_'}, {0, 2, 'M'},
                              {2, 0, '.'}, {1, 3, '/'}, {2, 2, 'W'}, {1, 3, ' '}, {0, 0, '@'}};
    for (const Change& c : changes) {
        SCOPED_TRACE(testing::Message()
                     << "cell " << c.row << "," << c.column << " to '" << c.ch << "'");
        const double before = search.FreshLikeness();
        const double gain = search.Gain(c.row, c.column, c.ch);
        search.Put(c.row, c.column, c.ch);
        const double after = search.FreshLikeness();
        EXPECT_NE(before, after);
        EXPECT_NEAR(gain / pixels, after - before, 1e-10);
        EXPECT_NEAR(search.TrackedLikeness(), after, 1e-10);
    }
}

// Sweeps only revisit cells near a change; once settled, no single cell's change may gain,
// and no sweep may lower the measure.
TEST_F(LikenessSearchTest, SettledSearchIsALocalBest) {
    const int columns = 11, rows = 5;
    for (const int candidates : {95, 6}) {
        SCOPED_TRACE(testing::Message() << candidates << " candidates");
        LikenessSearch search(MadePicture(columns, rows), columns, rows, face);
        search.Start(std::vector<char>(columns * rows, ' '));
        double last = search.FreshLikeness();
        const double start = last;
        int changed = 1;
        for (int sweep = 0; sweep < 12 && changed > 0; ++sweep) {
            changed = search.Sweep(candidates);
            const double now = search.FreshLikeness();
            EXPECT_GE(now, last);
            EXPECT_NEAR(search.TrackedLikeness(), now, 1e-9);
            search.Resynchronise();
            last = now;
        }
        EXPECT_EQ(changed, 0);
        EXPECT_GT(last, start + 0.05);
        if (candidates < 95) continue;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                for (char ch = ' '; ch <= '~'; ++ch) {
                    ASSERT_LE(search.Gain(r, c, ch), 1e-9) << r << "," << c << " '" << ch << "'";
                }
            }
        }
    }
}

}  // namespace
}  // namespace glyphcast::bench
