#include "image/area_resample.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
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

// Rows of a grey decode (three equal channels) averaged once per pixel instead of once per
// channel give the same picture as the whole rescale, enlarged or reduced, in either order,
// with rows missing.
TEST(AreaRowResamplerTest, GreyRowsTakenAsGreyEqualTheWholePictureRescale) {
    const struct {
        int width, height, tw, th;
    } cases[] = {{37, 23, 5, 3},  {37, 23, 74, 46}, {750, 500, 900, 600},
                 {5, 700, 3, 11}, {1, 1, 1, 1},     {64, 3, 111, 7}};
    for (const auto& c : cases) {
        Owned src(c.width, c.height);
        uint32_t seed = 5;
        for (Colour& p : src.pixels) {
            seed = seed * 1664525u + 1013904223u;
            p = (seed >> 24) * 0x010101u;
        }
        for (int y = 1; y < c.height; y += 4) {
            std::fill(src.raster.Row(y), src.raster.Row(y) + c.width, 0);  // never given
        }
        Owned expected(c.tw, c.th);
        AreaResample(src.raster, expected.raster);
        for (RowOrder order : {RowOrder::kTopDown, RowOrder::kBottomUp}) {
            SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " to " +
                         std::to_string(c.tw) + " x " + std::to_string(c.th) +
                         (order == RowOrder::kTopDown ? ", top down" : ", bottom up"));
            Owned got(c.tw, c.th);
            std::fill(got.pixels.begin(), got.pixels.end(), 0xDEADBEEFu);
            AreaRowResampler resampler(c.width, c.height, order, got.raster);
            resampler.TakeGreyRows();
            for (int k = 0; k < c.height; ++k) {
                const int y = order == RowOrder::kTopDown ? k : c.height - 1 - k;
                if (y % 4 != 1) resampler.PutRow(y, src.raster.Row(y));
            }
            resampler.Finish();
            EXPECT_EQ(got.pixels, expected.pixels);
        }
    }
}

// A picture of runs of equal rows (a screen around a small frame), each run given at once,
// rescales exactly as the whole picture does: runs longer than a target row, shorter, of one
// row, at either end, and runs given partly out of order; also in two bands.
TEST(AreaRowResamplerTest, RunsOfEqualRowsEqualTheWholePictureRescale) {
    const struct {
        int width, height;
        std::vector<int> run_ends;  // each run ends before this row
    } sources[] = {
        {9, 400, {1, 150, 151, 152, 399, 400}},
        {7, 12, {5, 6, 12}},
        {3, 5, {5}},
        {11, 1000, {300, 700, 1000}},
    };
    for (const auto& source : sources) {
        Owned src(source.width, source.height);
        int begin = 0;
        for (size_t r = 0; r < source.run_ends.size(); ++r) {
            for (int y = begin; y < source.run_ends[r]; ++y) {
                for (int x = 0; x < source.width; ++x) {
                    src.raster.Row(y)[x] = MakeColour(static_cast<uint32_t>(40 * r + 3 * x) % 256,
                                                      static_cast<uint32_t>(255 - 17 * r) % 256,
                                                      static_cast<uint32_t>(x * r) % 256);
                }
            }
            begin = source.run_ends[r];
        }
        const std::pair<int, int> targets[] = {{4, 3},  {source.width, 1},  {2, 7},
                                               {5, 41}, {1, source.height}, {3, source.height * 2}};
        for (const auto& [tw, th] : targets) {
            SCOPED_TRACE(std::to_string(source.width) + " x " + std::to_string(source.height) +
                         " to " + std::to_string(tw) + " x " + std::to_string(th));
            Owned expected(tw, th);
            AreaResample(src.raster, expected.raster);
            // Whole, then split into two bands at a third of the rows.
            for (const int split : {source.height, source.height / 3}) {
                Owned got(tw, th);
                AreaRowResampler upper(source.width, source.height, RowOrder::kTopDown, got.raster,
                                       RowBand{0, split});
                AreaRowResampler lower(source.width, source.height, RowOrder::kTopDown, got.raster,
                                       RowBand{split, source.height});
                int from = 0;
                for (const int end : source.run_ends) {
                    for (AreaRowResampler* band : {&upper, &lower}) {
                        band->PutSameRows(from, end, src.raster.Row(from));
                        // Given again, the run's rows are out of order: ignored.
                        band->PutSameRows(from, end, src.raster.Row(from));
                    }
                    from = end;
                }
                if (split == source.height) {
                    upper.Finish();
                } else {
                    ASSERT_TRUE(FinishBands(upper, lower));
                }
                EXPECT_EQ(got.pixels, expected.pixels) << "split at " << split;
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

// Hundreds of bright rows under one target row: the short sums of whole rows must be folded
// before a lane passes 65535, which random pictures (about half as bright) never come near.
TEST(AreaRowResamplerTest, TallBrightColumnsKeepTheirColourInEitherOrder) {
    const struct {
        int width, height, target_width, target_height;
        Colour colour;
    } cases[] = {
        {1, 600, 1, 2, MakeColour(255, 255, 255)},  {1, 600, 1, 1, MakeColour(255, 255, 255)},
        {3, 1031, 2, 3, MakeColour(255, 254, 253)}, {2, 258, 1, 1, MakeColour(255, 0, 255)},
        {1, 514, 1, 1, MakeColour(255, 255, 255)},
    };
    for (const auto& test : cases) {
        for (RowOrder order : {RowOrder::kTopDown, RowOrder::kBottomUp}) {
            SCOPED_TRACE(std::to_string(test.width) + " x " + std::to_string(test.height) + " to " +
                         std::to_string(test.target_width) + " x " +
                         std::to_string(test.target_height) +
                         (order == RowOrder::kTopDown ? ", top down" : ", bottom up"));
            const std::vector<Colour> row(static_cast<size_t>(test.width), test.colour);
            Owned got(test.target_width, test.target_height);
            AreaRowResampler resampler(test.width, test.height, order, got.raster);
            for (int i = 0; i < test.height; ++i) {
                resampler.PutRow(order == RowOrder::kTopDown ? i : test.height - 1 - i, row.data());
            }
            resampler.Finish();
            for (Colour c : got.pixels) ASSERT_EQ(c, test.colour);
        }
    }
}

void FillRandom(Owned& picture, uint32_t seed) {
    for (Colour& c : picture.pixels) {
        seed = seed * 1664525u + 1013904223u;
        c = seed >> 8;
    }
}

constexpr Colour kUnwritten = 0xDEADBEEFu;

// Each target row for which written(row) holds equals expected's; every other row is untouched.
template <typename Written>
void ExpectRows(const Owned& got, const Owned& expected, Written written) {
    const int width = got.raster.width;
    for (int ty = 0; ty < got.raster.height; ++ty) {
        const std::vector<Colour> row(got.raster.Row(ty), got.raster.Row(ty) + width);
        if (written(ty)) {
            ASSERT_EQ(row,
                      std::vector<Colour>(expected.raster.Row(ty), expected.raster.Row(ty) + width))
                << "target row " << ty;
        } else {
            ASSERT_EQ(row, std::vector<Colour>(size_t(width), kUnwritten))
                << "target row " << ty << " was touched";
        }
    }
}

// A picture split into rows [0, S) and [S, H), each band fed to its own resampler (every row
// is offered to both; each must ignore the other's), then both finished together, against
// the whole-picture rescale with the rows that never arrive black. Checked after each stage:
// a band writes only the target rows lying wholly inside it.
TEST(AreaRowResamplerTest, TwoBandsFinishedTogetherEqualTheWholePictureRescale) {
    const struct {
        int width, height, target_width, target_height;
    } cases[] = {
        {37, 24, 5, 6},  // shrinking; splits at 4, 8, ... fall on target row boundaries
        {37, 23, 5, 3},  // shrinking by a ratio with no interior boundary
        {5, 700, 3, 2},  // 350 rows in one target row: the 16-bit sums fold on both sides
        {7, 5, 11, 23},  // enlarging: one source row spans four or five target rows
        {3, 6, 4, 12},   // enlarging twice: every split on a boundary
        {64, 3, 2, 1},   // a single target row, cut by every interior split
        {1, 1, 1, 3},    // a single source row
        {13, 9, 13, 9},  // the same size
    };
    enum Withheld { kNone, kUpperEnd, kLowerEnd, kUpperAll, kLowerAll };
    int cut_splits = 0;
    int boundary_splits = 0;
    for (const auto& c : cases) {
        const int h = c.height;
        const int th = c.target_height;
        Owned src(c.width, h);
        FillRandom(src, 23);
        std::vector<int> splits = {0, 1, h / 2, h - 1, h};
        for (int s = 1; s < h; ++s) {
            if (int64_t{s} * th % h == 0) {
                splits.push_back(s);  // the first split on a target row boundary
                break;
            }
        }
        for (int s = 1; s < h; ++s) {
            if (int64_t{s} * th % h != 0) {
                splits.push_back(s);  // the first split inside a target row
                break;
            }
        }
        std::sort(splits.begin(), splits.end());
        splits.erase(std::unique(splits.begin(), splits.end()), splits.end());
        for (int split : splits) {
            if (split < 0 || split > h) continue;
            const int64_t at = int64_t{split} * th;  // the split, in units of 1 / th source row
            // Target rows wholly above the split, wholly below it, and the one it cuts.
            const auto upper_row = [&](int ty) { return int64_t{ty + 1} * h <= at; };
            const auto lower_row = [&](int ty) { return int64_t{ty} * h >= at; };
            const bool cuts = at % h != 0;
            cut_splits += cuts;
            boundary_splits += !cuts && split > 0 && split < h;
            for (RowOrder order : {RowOrder::kTopDown, RowOrder::kBottomUp}) {
                const bool top_down = order == RowOrder::kTopDown;
                // Source rows in arrival order; a band's last rows to arrive are its end.
                std::vector<int> arrival(static_cast<size_t>(h));
                for (int k = 0; k < h; ++k) arrival[size_t(k)] = top_down ? k : h - 1 - k;
                for (Withheld withheld : {kNone, kUpperEnd, kLowerEnd, kUpperAll, kLowerAll}) {
                    std::vector<bool> arrives(static_cast<size_t>(h), true);
                    for (bool upper : {true, false}) {
                        std::vector<int> band_rows;
                        for (int y : arrival) {
                            if ((y < split) == upper) band_rows.push_back(y);
                        }
                        const bool all = withheld == (upper ? kUpperAll : kLowerAll);
                        const bool end = withheld == (upper ? kUpperEnd : kLowerEnd);
                        const size_t drop = all   ? band_rows.size()
                                            : end ? std::min<size_t>(2, band_rows.size())
                                                  : 0;
                        for (size_t i = band_rows.size() - drop; i < band_rows.size(); ++i) {
                            arrives[size_t(band_rows[i])] = false;
                        }
                    }
                    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(h) + " to " +
                                 std::to_string(c.target_width) + " x " + std::to_string(th) +
                                 ", split " + std::to_string(split) + ", withheld " +
                                 std::to_string(int(withheld)) +
                                 (top_down ? ", top down" : ", bottom up"));
                    Owned blackened(c.width, h);
                    for (int y = 0; y < h; ++y) {
                        if (arrives[size_t(y)]) {
                            std::copy(src.raster.Row(y), src.raster.Row(y) + c.width,
                                      blackened.raster.Row(y));
                        }
                    }
                    Owned expected(c.target_width, th);
                    AreaResample(blackened.raster, expected.raster);

                    Owned got(c.target_width, th);
                    std::fill(got.pixels.begin(), got.pixels.end(), kUnwritten);
                    AreaRowResampler upper(c.width, h, order, got.raster, RowBand{0, split});
                    AreaRowResampler lower(c.width, h, order, got.raster, RowBand{split, h});
                    for (int y : arrival) {
                        if (arrives[size_t(y)]) upper.PutRow(y, src.raster.Row(y));
                    }
                    upper.Finish();
                    ExpectRows(got, expected, upper_row);
                    for (int y : arrival) {
                        if (arrives[size_t(y)]) lower.PutRow(y, src.raster.Row(y));
                    }
                    lower.Finish();
                    ExpectRows(got, expected,
                               [&](int ty) { return upper_row(ty) || lower_row(ty); });
                    ASSERT_TRUE(glyphcast::FinishBands(upper, lower));
                    ExpectRows(got, expected, [](int) { return true; });
                    // Finishing again changes nothing.
                    ASSERT_TRUE(glyphcast::FinishBands(upper, lower));
                    ExpectRows(got, expected, [](int) { return true; });
                }
            }
        }
    }
    // The table must reach both kinds of split.
    EXPECT_GT(cut_splits, 0);
    EXPECT_GT(boundary_splits, 0);
}

// The two bands fed at the same time from two threads, each finishing its own band there.
TEST(AreaRowResamplerTest, BandsFedFromTwoThreadsAtOnceEqualTheWholePictureRescale) {
    for (RowOrder order : {RowOrder::kTopDown, RowOrder::kBottomUp}) {
        SCOPED_TRACE(order == RowOrder::kTopDown ? "top down" : "bottom up");
        Owned src(641, 1999);
        FillRandom(src, 5);
        Owned expected(37, 41);
        AreaResample(src.raster, expected.raster);
        Owned got(37, 41);
        std::fill(got.pixels.begin(), got.pixels.end(), kUnwritten);
        const int split = 1000;  // inside target row 20
        AreaRowResampler upper(641, 1999, order, got.raster, RowBand{0, split});
        AreaRowResampler lower(641, 1999, order, got.raster, RowBand{split, 1999});
        const auto feed = [&](AreaRowResampler& band, int begin, int end) {
            for (int k = begin; k < end; ++k) {
                const int y = order == RowOrder::kTopDown ? k : end - 1 - (k - begin);
                band.PutRow(y, src.raster.Row(y));
            }
            band.Finish();
        };
        std::thread upper_thread(feed, std::ref(upper), 0, split);
        std::thread lower_thread(feed, std::ref(lower), split, 1999);
        upper_thread.join();
        lower_thread.join();
        ASSERT_TRUE(glyphcast::FinishBands(upper, lower));
        EXPECT_EQ(got.pixels, expected.pixels);
    }
}

// FinishBands takes only two bands that meet and together cover the same picture and target;
// given anything else it writes nothing. Bands reaching past the picture are cut to it.
TEST(AreaRowResamplerTest, FinishBandsRefusesBandsThatDoNotMakeUpThePicture) {
    Owned got(3, 4);
    Owned other(3, 4);
    const struct {
        const char* what;
        RowBand upper, lower;
        RowOrder lower_order;
        int lower_height;
        Owned* lower_target;
        bool accepted;
    } cases[] = {
        {"a gap", {0, 5}, {6, 9}, RowOrder::kTopDown, 9, &got, false},
        {"an overlap", {0, 6}, {5, 9}, RowOrder::kTopDown, 9, &got, false},
        {"not from the top", {1, 5}, {5, 9}, RowOrder::kTopDown, 9, &got, false},
        {"not to the bottom", {0, 5}, {5, 8}, RowOrder::kTopDown, 9, &got, false},
        {"lower then upper", {5, 9}, {0, 5}, RowOrder::kTopDown, 9, &got, false},
        {"another order", {0, 5}, {5, 9}, RowOrder::kBottomUp, 9, &got, false},
        {"another picture", {0, 5}, {5, 10}, RowOrder::kTopDown, 10, &got, false},
        {"another target", {0, 5}, {5, 9}, RowOrder::kTopDown, 9, &other, false},
        {"past the picture", {-4, 5}, {5, 12}, RowOrder::kTopDown, 9, &got, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::fill(got.pixels.begin(), got.pixels.end(), kUnwritten);
        AreaRowResampler upper(7, 9, RowOrder::kTopDown, got.raster, c.upper);
        AreaRowResampler lower(7, c.lower_height, c.lower_order, c.lower_target->raster, c.lower);
        EXPECT_EQ(FinishBands(upper, lower), c.accepted);
        // Accepted, no rows given: the whole target is black.
        EXPECT_EQ(got.pixels, std::vector<Colour>(got.pixels.size(), c.accepted ? 0 : kUnwritten));
    }
}

}  // namespace
}  // namespace glyphcast
