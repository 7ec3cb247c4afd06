#include "convert/structure_refine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace glyphcast {
namespace {

// A small table on a 2 x 4 sub-cell grid: blank, full, a left bar, a top half, a diagonal and
// a right bar (the same ink as the left bar, elsewhere in the cell).
GlyphShapes MadeUpShapes() {
    GlyphShapes shapes;
    shapes.subColumns = 2;
    shapes.subRows = 4;
    shapes.characters = {" ", "#", "|", "-", "/", "!"};
    shapes.coverage = {
        0, 0, 0, 0, 0, 0, 0, 0,  // blank
        1, 1, 1, 1, 1, 1, 1, 1,  // full
        1, 0, 1, 0, 1, 0, 1, 0,  // left bar
        1, 1, 1, 1, 0, 0, 0, 0,  // top half
        0, 1, 0, 1, 1, 0, 1, 0,  // diagonal
        0, 1, 0, 1, 0, 1, 0, 1,  // right bar
    };
    return shapes;
}

// The target of a grid tiled with the given glyphs.
std::vector<float> Tiling(const GlyphShapes& shapes, const std::vector<int32_t>& tiles,
                          int32_t columns, int32_t rows) {
    const int32_t width = columns * shapes.subColumns;
    std::vector<float> target(static_cast<size_t>(width * rows * shapes.subRows));
    for (int32_t y = 0; y < rows * shapes.subRows; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const auto tile = static_cast<size_t>(
                tiles[static_cast<size_t>((y / shapes.subRows) * columns + x / shapes.subColumns)]);
            target[static_cast<size_t>(y * width + x)] = shapes.Of(tile)[static_cast<size_t>(
                (y % shapes.subRows) * shapes.subColumns + x % shapes.subColumns)];
        }
    }
    return target;
}

struct Objective {
    const char* what;
    StructureObjective objective;
    int passes;
};
const Objective kObjectives[] = {
    {"tone and slopes, one sweep", {0.5, 1.0f, 0.003f, 1.0f, 0.0f}, 1},
    {"slopes mostly", {0.5, 0.1f, 0.03f, 1.0f, 0.0f}, 3},
    {"steep slopes asked for", {0.35, 0.1f, 0.03f, 4.0f, 0.0f}, 3},
    {"far", {1.0, 1.0f, 0.3f, 1.0f, 0.0f}, 3},
};

// The refinement keeps its views up to date cell by cell; the objective computed afresh
// afterwards must agree that every change helped.
TEST(StructureRefineTest, LowersTheObjectiveAndMendsAPoorStart) {
    const GlyphShapes shapes = MadeUpShapes();
    constexpr int32_t kColumns = 7;
    constexpr int32_t kRows = 5;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> level(0.0f, 1.0f);
    std::uniform_int_distribution<int32_t> glyph(0, 5);
    for (const Objective& o : kObjectives) {
        for (int trial = 0; trial < 4; ++trial) {
            std::vector<int32_t> tiles(kColumns * kRows);
            for (int32_t& t : tiles) t = glyph(random);
            std::vector<float> target = Tiling(shapes, tiles, kColumns, kRows);
            if (trial % 2 == 1) {
                for (float& v : target) v = level(random);
            }
            std::vector<int32_t> chosen(tiles.size(), 1);  // all full: far from either
            const double before =
                StructureError(shapes, target, kColumns, kRows, o.objective, chosen);
            RefineByStructure(shapes, target, kColumns, kRows, o.objective, o.passes, chosen);
            const double after =
                StructureError(shapes, target, kColumns, kRows, o.objective, chosen);
            EXPECT_LT(after, before) << o.what << ", trial " << trial;
            // With tone counting fully, a tiling of the table's own glyphs is found again from
            // a start far from it. (With slopes mostly, a flat start can be a local minimum:
            // one changed cell alone adds slopes, so the objective only promises not to rise.)
            if (trial % 2 == 0 && o.passes > 1 && o.objective.toneWeight >= 1.0f &&
                o.objective.slopeGain == 1.0f) {
                EXPECT_LT(after, 0.1 * before) << o.what << ", trial " << trial;
            }
        }
    }
}

TEST(StructureRefineTest, PrefersTheStrokeWhereThePictureHasIt) {
    // A line of left bars down the middle of a 5 x 3 grid, its middle cell drawn as a right
    // bar: the same ink, so only where the ink lies tells them apart.
    const GlyphShapes shapes = MadeUpShapes();
    const std::vector<int32_t> wanted = {0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0};
    std::vector<int32_t> shifted = wanted;
    shifted[7] = 5;
    const std::vector<float> target = Tiling(shapes, wanted, 5, 3);
    for (const Objective& o : kObjectives) {
        StructureObjective plain = o.objective;
        plain.slopeGain = 1.0f;
        EXPECT_NEAR(StructureError(shapes, target, 5, 3, plain, wanted), 0.0, 1e-9) << o.what;
        EXPECT_LT(StructureError(shapes, target, 5, 3, o.objective, wanted),
                  StructureError(shapes, target, 5, 3, o.objective, shifted))
            << o.what;
        std::vector<int32_t> chosen = shifted;
        RefineByStructure(shapes, target, 5, 3, o.objective, o.passes, chosen);
        if (o.passes > 1) {
            EXPECT_EQ(chosen, wanted) << o.what;
        } else {
            EXPECT_NE(chosen[7], 5) << o.what;
        }
    }
}

// Slopes asked for by a plane of their own: a plane of the target times the gain asks what
// the gain asks (the same objective and choices); one steeper in places asks more there, and
// the refinement lowers that objective; a plane of the wrong size changes nothing.
TEST(StructureRefineTest, SlopesAskedForByAPlaneOfTheirOwn) {
    const GlyphShapes shapes = MadeUpShapes();
    constexpr int32_t kColumns = 6;
    constexpr int32_t kRows = 4;
    std::mt19937 random(5);
    std::uniform_real_distribution<float> level(0.0f, 1.0f);
    std::vector<float> target(static_cast<size_t>(kColumns * kRows) * shapes.SubCells());
    for (float& v : target) v = level(random);
    for (const float gain : {1.0f, 2.5f}) {
        StructureObjective byGain{0.5, 0.1f, 0.03f, gain, 0.0f};
        std::vector<float> scaled = target;
        for (float& v : scaled) v *= gain;
        StructureObjective byPlane = byGain;
        byPlane.slopeGain = 1.0f;
        byPlane.slopeTarget = &scaled;
        const std::vector<int32_t> start(static_cast<size_t>(kColumns * kRows), 1);
        const double gainError = StructureError(shapes, target, kColumns, kRows, byGain, start);
        EXPECT_NEAR(StructureError(shapes, target, kColumns, kRows, byPlane, start), gainError,
                    1e-5 * gainError);
        std::vector<int32_t> withGain = start;
        std::vector<int32_t> withPlane = start;
        RefineByStructure(shapes, target, kColumns, kRows, byGain, 2, withGain);
        RefineByStructure(shapes, target, kColumns, kRows, byPlane, 2, withPlane);
        EXPECT_EQ(withPlane, withGain) << gain;
    }
    std::vector<float> steeper = target;
    for (size_t i = 0; i < steeper.size() / 2; ++i) steeper[i] *= 3.0f;
    StructureObjective objective{0.5, 0.1f, 0.03f, 1.0f, 0.0f};
    objective.slopeTarget = &steeper;
    const std::vector<int32_t> start(static_cast<size_t>(kColumns * kRows), 0);
    const StructureObjective plain{0.5, 0.1f, 0.03f, 1.0f, 0.0f};
    EXPECT_NE(StructureError(shapes, target, kColumns, kRows, objective, start),
              StructureError(shapes, target, kColumns, kRows, plain, start));
    std::vector<int32_t> chosen = start;
    RefineByStructure(shapes, target, kColumns, kRows, objective, 2, chosen);
    EXPECT_LT(StructureError(shapes, target, kColumns, kRows, objective, chosen),
              StructureError(shapes, target, kColumns, kRows, objective, start));
    std::vector<float> shortPlane(target.size() - 1, 0.5f);
    objective.slopeTarget = &shortPlane;
    chosen = start;
    RefineByStructure(shapes, target, kColumns, kRows, objective, 2, chosen);
    EXPECT_EQ(chosen, start);
    EXPECT_EQ(StructureError(shapes, target, kColumns, kRows, objective, start), 0.0);
}

TEST(StructureRefineTest, KeepsPaperAndExactChoicesAndRefusesMismatchedSizes) {
    const GlyphShapes shapes = MadeUpShapes();
    const StructureObjective objective{0.5, 0.1f, 0.03f, 1.0f, 0.0f};
    const std::vector<int32_t> exact = {1, 2, 3, 4};  // a 2 x 2 grid
    std::vector<int32_t> chosen = exact;
    RefineByStructure(shapes, Tiling(shapes, exact, 2, 2), 2, 2, objective, 3, chosen);
    EXPECT_EQ(chosen, exact);
    // A cell that wants no ink keeps its character, even one the objective would change; so
    // does a mark alone on paper (the right bar where a left one is wanted), while the same
    // mark beside other ink is mended.
    std::vector<int32_t> onPaper = {1, 0, 0, 0};
    RefineByStructure(shapes, std::vector<float>(32, 0.0f), 2, 2, objective, 3, onPaper);
    EXPECT_EQ(onPaper, (std::vector<int32_t>{1, 0, 0, 0}));
    std::vector<int32_t> alone = {0, 5, 0};
    RefineByStructure(shapes, Tiling(shapes, {0, 2, 0}, 3, 1), 3, 1, objective, 3, alone);
    EXPECT_EQ(alone, (std::vector<int32_t>{0, 5, 0}));
    const std::vector<float> besideTarget = Tiling(shapes, {2, 2, 0}, 3, 1);
    std::vector<int32_t> beside = {2, 5, 0};
    const double before = StructureError(shapes, besideTarget, 3, 1, objective, beside);
    RefineByStructure(shapes, besideTarget, 3, 1, objective, 3, beside);
    EXPECT_NE(beside[1], 5);
    EXPECT_LT(StructureError(shapes, besideTarget, 3, 1, objective, beside), before);
    // Sizes that do not fit, or characters not in the table, change nothing.
    std::vector<int32_t> blank(4, 0);
    RefineByStructure(shapes, std::vector<float>(31, 1.0f), 2, 2, objective, 3, blank);
    EXPECT_EQ(blank, std::vector<int32_t>(4, 0));
    std::vector<int32_t> outside = {0, 0, 0, 6};
    RefineByStructure(shapes, std::vector<float>(32, 1.0f), 2, 2, objective, 3, outside);
    EXPECT_EQ(outside, (std::vector<int32_t>{0, 0, 0, 6}));
    EXPECT_EQ(StructureError(shapes, std::vector<float>(32, 1.0f), 2, 2, objective, outside), 0.0);
}

// With a helper thread making the views while the sweep follows them row by row, the choices
// are those of making every view first: for grids of one row, a few rows and many rows (the
// helper then runs far ahead of the sweep or barely ahead of it), and every objective.
TEST(StructureRefineThreadTest, AHelperMakingTheViewsChangesNoChoice) {
    const GlyphShapes shapes = MadeUpShapes();
    std::mt19937 random(5);
    std::uniform_real_distribution<float> level(0.0f, 1.0f);
    std::uniform_int_distribution<int32_t> glyph(0, 5);
    struct Size {
        int32_t columns, rows;
    };
    for (const Size size : {Size{9, 1}, Size{4, 3}, Size{23, 17}}) {
        for (const Objective& o : kObjectives) {
            std::vector<int32_t> tiles(static_cast<size_t>(size.columns * size.rows));
            for (int32_t& t : tiles) t = glyph(random);
            std::vector<float> target = Tiling(shapes, tiles, size.columns, size.rows);
            // Noise over the lower half; the upper half keeps its paper and exact glyphs.
            for (size_t p = target.size() / 2; p < target.size(); ++p) target[p] = level(random);
            const std::vector<int32_t> start(tiles.size(), 1);
            std::vector<int32_t> alone = start;
            RefineByStructure(shapes, target, size.columns, size.rows, o.objective, o.passes, alone,
                              false);
            EXPECT_NE(alone, start) << o.what;
            std::vector<int32_t> helped = start;
            RefineByStructure(shapes, target, size.columns, size.rows, o.objective, o.passes,
                              helped, true);
            EXPECT_EQ(helped, alone) << o.what << ", " << size.columns << " x " << size.rows;
        }
    }
}

// Bands of rows swept at once on threads of their own: the objective never rises, the
// choices are the same run after run for a given number of bands, and one band is the
// one-band sweep. Bands narrower than their gaps are merged, so asking for many more than
// the grid's rows allow still works.
TEST(StructureRefineThreadTest, BandsSweptAtOnceLowerTheObjectiveTheSameWayEachTime) {
    const GlyphShapes shapes = MadeUpShapes();
    std::mt19937 random(17);
    std::uniform_real_distribution<float> level(0.0f, 1.0f);
    std::uniform_int_distribution<int32_t> glyph(0, 5);
    constexpr int32_t kColumns = 11;
    constexpr int32_t kRows = 31;
    for (const Objective& o : kObjectives) {
        std::vector<int32_t> tiles(static_cast<size_t>(kColumns * kRows));
        for (int32_t& t : tiles) t = glyph(random);
        std::vector<float> target = Tiling(shapes, tiles, kColumns, kRows);
        // Noise over every other stretch of rows, so that some bands' edges fall in noise and
        // others in paper and exact glyphs.
        const size_t stretch = static_cast<size_t>(kColumns * shapes.SubCells() * 3);
        for (size_t p = 0; p < target.size(); ++p) {
            if ((p / stretch) % 2 == 1) target[p] = level(random);
        }
        std::vector<int32_t> start(tiles.size());
        for (int32_t& t : start) t = glyph(random);
        const double before = StructureError(shapes, target, kColumns, kRows, o.objective, start);
        std::vector<int32_t> oneBand = start;
        RefineByStructure(shapes, target, kColumns, kRows, o.objective, o.passes, oneBand, false);
        for (const int bands : {1, 2, 3, 4, 7, 64}) {
            std::vector<int32_t> first = start;
            RefineByStructureInBands(shapes, target, kColumns, kRows, o.objective, o.passes, first,
                                     bands);
            const double after =
                StructureError(shapes, target, kColumns, kRows, o.objective, first);
            EXPECT_LT(after, before) << o.what << ", " << bands << " bands";
            for (int again = 0; again < 3; ++again) {
                std::vector<int32_t> next = start;
                RefineByStructureInBands(shapes, target, kColumns, kRows, o.objective, o.passes,
                                         next, bands);
                ASSERT_EQ(next, first) << o.what << ", " << bands << " bands";
            }
            if (bands == 1) {
                EXPECT_EQ(first, oneBand) << o.what;
            }
        }
    }
}

}  // namespace
}  // namespace glyphcast
