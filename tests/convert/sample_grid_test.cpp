/*
 * Checks the way from a picture file to the cells that a conversion walks over, and the two
 * functions that turn a colour into a grey and a level into a ramp character. LoadGridPicture
 * comes first and sets the size of the grid. SampleGridFrom then fills the cells; it takes neither
 * settings nor mode, so the grid has to carry what it needs of them. CharacterPass visits the
 * cells and empties the grid, so cells must be read before it ends. PatternPixel both draws the
 * bitmaps and gives the expected values, and recording hosts keep the calls they receive.
 */
#include "convert/sample_grid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "convert_test_support.h"
#include "image/picture.h"

namespace glyphcast {
namespace {

using convert_testing::PatternPixel;
using convert_testing::RecordingHost;
using convert_testing::TempFolderTest;

// The grey levels whose pure grey comes out one lower with the program's weights: the
// rounding of the three products and two sums loses just enough for the truncation.
const std::set<int> kGreysOneLower = {27, 54, 57, 108, 114, 127, 169, 195, 216, 223, 228, 249, 254};

// Luma returns a grey colour with the level in all three channels, not a bare number. The
// exceptions are pinned one by one: 27 must come out as 26, while 28 stays 28.
TEST(LumaTest, EveryPureGreyKeepsItsLevelExceptThoseRoundedDown) {
    for (int v = 0; v <= 255; ++v) {
        const auto level = static_cast<uint32_t>(kGreysOneLower.count(v) ? v - 1 : v);
        const Colour grey = MakeColour(static_cast<uint32_t>(v), static_cast<uint32_t>(v),
                                       static_cast<uint32_t>(v));
        EXPECT_EQ(Luma(grey), MakeColour(level, level, level)) << "grey " << v;
    }
}

// Cut off separately, the primaries give 76 + 149 + 29 = 254, yet white gives 255, so the fraction
// may be dropped only after the three products are added.
TEST(LumaTest, PrimaryColoursAndExtremes) {
    const struct {
        Colour colour;
        uint32_t level;
    } cases[] = {
        {MakeColour(255, 0, 0), 76},
        {MakeColour(0, 255, 0), 149},
        {MakeColour(0, 0, 255), 29},
        {MakeColour(10, 200, 255), 149},
        {MakeColour(0, 0, 0), 0},
        {MakeColour(255, 255, 255), 255},
        {0xFF000000u | MakeColour(255, 0, 0), 76},  // a stray top byte is not a channel
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Luma(c.colour), MakeColour(c.level, c.level, c.level))
            << std::hex << "colour 0x" << c.colour;
    }
}

// Both ends of all ten ranges are tried. Most are 25 levels wide, but the first also takes 0 and
// the last runs on from 226 to 255.
TEST(RampCharTest, EachRangeIsClosedAtItsUpperEnd) {
    const std::vector<std::pair<int, char>> cases = {
        {0, '#'},   {25, '#'},  {26, 'R'},  {50, 'R'},  {51, 'P'},  {75, 'P'},  {76, '&'},
        {100, '&'}, {101, '$'}, {125, '$'}, {126, '*'}, {150, '*'}, {151, '+'}, {175, '+'},
        {176, '~'}, {200, '~'}, {201, '-'}, {225, '-'}, {226, '.'}, {255, '.'},
    };
    for (const auto& [level, expected] : cases) {
        EXPECT_EQ(RampChar(level), expected) << "level " << level;
    }
}

// The size of the source and the percentage go in; columns and rows are the grid size expected
// back.
struct GridSizeCase {
    int width;
    int height;
    int32_t percentage;
    int32_t columns;
    int32_t rows;
};

class GridSizeTest : public TempFolderTest, public ::testing::WithParamInterface<GridSizeCase> {};

// Each side is divided by 100 without remainder and then multiplied by the percentage: 250 x 180
// at 30 gives 2 * 30 = 60 columns and 1 * 30 = 30 rows.
TEST_P(GridSizeTest, ScalesByWholeHundredsOfPixels) {
    const GridSizeCase& c = GetParam();
    const auto source = WriteBmp("source.bmp", c.width, c.height, PatternPixel).string();
    SampleGrid grid;
    SampleSettings settings;
    settings.percentage = c.percentage;
    const Result<Picture> loaded =
        LoadGridPicture(source, settings, ConversionMode::kMonochrome, grid);
    // Fatal, because the checks below read the picture inside the result.
    ASSERT_TRUE(loaded) << loaded.reason();
    EXPECT_EQ(grid.columns, c.columns);
    EXPECT_EQ(grid.rows, c.rows);
    // The grey cells have their full size right after loading, before any sampling has filled
    // them.
    EXPECT_EQ(grid.grey.size(), static_cast<size_t>(c.columns) * static_cast<size_t>(c.rows));
    EXPECT_TRUE(grid.colour.empty()) << "mode 1 needs no colour grid";
    // The returned picture already has the size of the grid, so sampling can take one pixel for
    // each cell.
    EXPECT_EQ(loaded->width(), c.columns);
    EXPECT_EQ(loaded->height(), c.rows);
}

// The fallback covers both sides together: in 80 x 400 at 30 the width gives 0 * 30 = 0, so the
// height stays 400 although it could have become 120.
INSTANTIATE_TEST_SUITE_P(Sizes, GridSizeTest,
                         ::testing::Values(GridSizeCase{250, 180, 100, 200, 100},
                                           GridSizeCase{250, 180, 30, 60, 30},
                                           // A side under 100 pixels scales to 0: the loaded size
                                           // stays in both directions.
                                           GridSizeCase{80, 400, 30, 80, 400},
                                           // Percentage 0 keeps the full loaded size.
                                           GridSizeCase{250, 180, 0, 250, 180},
                                           // A scaled side beyond what a slot holds (33 x 999 >
                                           // 32767) keeps the loaded size.
                                           GridSizeCase{3300, 100, 999, 3300, 100},
                                           // Enlarging works too.
                                           GridSizeCase{100, 100, 150, 150, 150}));

class SamplingTest : public TempFolderTest {};

// Both phases on values: the picture sampled at the percentage, then the grid filled from it.
::testing::AssertionResult LoadAndSample(const std::string& source, int32_t percentage,
                                         ConversionMode mode, SampleGrid& grid, RunHost& host) {
    // Returning an AssertionResult lets a caller stop with ASSERT_TRUE and still see the reason
    // the loader gave.
    SampleSettings settings;
    settings.percentage = percentage;
    const Result<Picture> loaded = LoadGridPicture(source, settings, mode, grid);
    if (!loaded) return ::testing::AssertionFailure() << loaded.reason();
    SampleGridFrom(loaded->View(), source, grid, host);
    return ::testing::AssertionSuccess();
}

TEST_F(SamplingTest, UnchangedSizeKeepsEveryPixelExactly) {
    // 300 x 200 at 100 % scales to itself, so the grid must hold the file's pixels untouched.
    const auto source = WriteBmp("exact.bmp", 300, 200, PatternPixel).string();
    RecordingHost host;
    SampleGrid grid;
    // The coloured mode is used because it is the one that fills grid.colour, which the loop below
    // reads.
    ASSERT_TRUE(LoadAndSample(source, 100, ConversionMode::kColoured, grid, host));
    ASSERT_EQ(grid.columns, 300);
    ASSERT_EQ(grid.rows, 200);
    // Counting gives one failure with a number instead of up to 60,000 separate messages.
    int mismatches = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 300; ++x) {
            if (grid.colour[grid.Index(x, y)] != PatternPixel(x, y)) ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Mode 1 stores greys only, mode 2 greys and colours. Mode 3 puts the unchanged pixel colour into
// the grey cells, so their content depends on the mode. The values 0 and 4 lie outside the three
// modes and must still load, with cells left at zero.
TEST_F(SamplingTest, ModesStoreWhatTheCellsNeed) {
    const auto source = WriteBmp("modes.bmp", 5, 3, PatternPixel).string();
    for (int mode : {1, 2, 3, 0, 4}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        // A new host for each mode, so that the recorded lists hold the calls of one run.
        RecordingHost host;
        // Three bytes in UTF-8, so the fixed character has to travel as a string and not as a
        // single char.
        host.fixedChar = "\xE2\x96\x88";  // a full block, beyond ASCII
        SampleGrid grid;
        ASSERT_TRUE(LoadAndSample(source, 0, static_cast<ConversionMode>(mode), grid, host));
        ASSERT_EQ(grid.columns, 5);
        ASSERT_EQ(grid.rows, 3);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 5; ++x) {
                const Colour pixel = PatternPixel(x, y);
                const Colour grey = grid.grey[grid.Index(x, y)];
                switch (mode) {
                    case 1:
                        EXPECT_EQ(grey, Luma(pixel)) << x << "," << y;
                        break;
                    case 2:
                        EXPECT_EQ(grey, Luma(pixel)) << x << "," << y;
                        EXPECT_EQ(grid.colour[grid.Index(x, y)], pixel) << x << "," << y;
                        break;
                    case 3:
                        EXPECT_EQ(grey, pixel) << x << "," << y;
                        break;
                    default:
                        EXPECT_EQ(grey, 0u) << "other modes store nothing";
                        break;
                }
            }
        }
        EXPECT_EQ(grid.fixedChar, mode == 3 ? host.fixedChar : std::string());
        EXPECT_EQ(grid.colour.size(), mode == 2 ? size_t{15} : size_t{0});
        EXPECT_EQ(host.statusLines, std::vector<std::string>{" Converting 'modes.bmp'..."});
        // The progress range is the number of cells, 5 * 3 = 15, and is set once during sampling.
        EXPECT_EQ(host.ranges, std::vector<int32_t>{15});
        EXPECT_TRUE(host.positions.empty()) << "sampling reports no progress positions";
        EXPECT_EQ(host.polls, 0) << "sampling must not poll";
    }
}

TEST_F(SamplingTest, UnreadableSourcesFailWithTheLoadersReason) {
    // This file exists, so it gets past the search for the file and fails on its content instead.
    convert_testing::WriteText(Path("notes.txt"), "just some words, not a picture");
    const struct {
        std::string name;
        std::string reason;
    } cases[] = {
        {"missing.bmp", "file not found"},
        {"notes.txt", "not a picture in a supported format"},
    };
    for (const auto& c : cases) {
        SampleGrid grid;
        const Result<Picture> prepared = LoadGridPicture(Path(c.name).string(), SampleSettings{},
                                                         ConversionMode::kMonochrome, grid);
        EXPECT_FALSE(prepared) << c.name;
        EXPECT_EQ(prepared.reason(), c.reason) << c.name;
        // A failed load leaves the grid at 0 by 0.
        EXPECT_EQ(grid.columns, 0);
        EXPECT_EQ(grid.rows, 0);
    }
}

// Records the calls of a pass, interleaved, as text: "c x,y" for a cell, "p n" for a progress
// position, "poll", and "end" for a row end.
class PassRecorder : public RecordingHost {
  public:
    // Public, so that the actions a test hands to the pass can add their own entries to the same
    // list. That shared list is what shows the order between cells, progress and polls.
    std::vector<std::string> events;
    void Progress(int32_t position) override {
        // The base class is still called, so its own records stay complete beside the event list.
        RecordingHost::Progress(position);
        events.push_back("p " + std::to_string(position));
    }
    void Poll() override {
        RecordingHost::Poll();
        events.push_back("poll");
    }
};

// Builds a grid without loading a picture: the grey cells are zero and there are no colours.
SampleGrid MakeGrid(int32_t columns, int32_t rows) {
    SampleGrid grid;
    grid.columns = columns;
    grid.rows = rows;
    grid.grey.assign(static_cast<size_t>(columns) * static_cast<size_t>(rows), 0);
    return grid;
}

// Progress counts cells across rows, starting at 1: cell (1,1) in a grid of 3 columns reports 1 *
// 3 + 1 + 1 = 5. The row end follows the poll of the last cell in its row, and a final 0 resets
// the display.
TEST(CharacterPassTest, VisitsRowByRowWithProgressAndPollAfterEachCell) {
    SampleGrid grid = MakeGrid(3, 2);
    // Filled only so that the check after the pass can show it being cleared.
    grid.fixedChar = "W";
    PassRecorder host;
    CharacterPass(
        grid, host,
        [&host](int32_t x, int32_t y, const SampleGrid&) {
            host.events.push_back("c " + std::to_string(x) + "," + std::to_string(y));
        },
        [&host] { host.events.push_back("end"); });

    const std::vector<std::string> expected = {
        "c 0,0", "p 1",  "poll",  "c 1,0", "p 2",  "poll",  "c 2,0", "p 3",  "poll", "end", "c 0,1",
        "p 4",   "poll", "c 1,1", "p 5",   "poll", "c 2,1", "p 6",   "poll", "end",  "p 0",
    };
    EXPECT_EQ(host.events, expected);
    EXPECT_EQ(grid.columns, 0) << "the grid is released at the end of the pass";
    EXPECT_EQ(grid.rows, 0);
    EXPECT_TRUE(grid.grey.empty());
    EXPECT_TRUE(grid.fixedChar.empty());
}

// With no rows neither action may run, so the closing reset is the only event.
TEST(CharacterPassTest, EmptyGridRunsNoActionAndStillResetsProgress) {
    SampleGrid grid = MakeGrid(0, 0);
    PassRecorder host;
    int actions = 0;
    CharacterPass(
        grid, host, [&actions](int32_t, int32_t, const SampleGrid&) { ++actions; },
        [&actions] { ++actions; });
    EXPECT_EQ(actions, 0);
    EXPECT_EQ(host.events, std::vector<std::string>{"p 0"});
}

TEST_F(SamplingTest, PassReadsTheCellsOfTheSampledPicture) {
    // Prepare, sample and pass together: the cell (x, y) of the pass is the source pixel
    // (x, y), on a picture that is not square so that swapped axes cannot pass.
    const auto source = WriteBmp("walk.bmp", 7, 4, PatternPixel).string();
    RecordingHost host;
    SampleGrid grid;
    // The fixed character mode keeps the raw colours in the grey cells, so they can be compared
    // with the source directly.
    ASSERT_TRUE(LoadAndSample(source, 0, ConversionMode::kFixedCharacter, grid, host));
    std::vector<Colour> seen;
    int rowEnds = 0;
    CharacterPass(
        grid, host,
        [&seen](int32_t x, int32_t y, const SampleGrid& g) {
            // The cells are copied during the pass, since the grid is empty once it returns.
            seen.push_back(g.grey[g.Index(x, y)]);
        },
        [&rowEnds] { ++rowEnds; });
    std::vector<Colour> expected;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 7; ++x) expected.push_back(PatternPixel(x, y));
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(rowEnds, 4);
    EXPECT_EQ(host.ranges, std::vector<int32_t>{28});
    // One position for each of the 28 cells and the final reset make 29, so index 27 holds the
    // last cell's position.
    ASSERT_EQ(host.positions.size(), 29u);
    EXPECT_EQ(host.positions[27], 28);
    EXPECT_EQ(host.positions.back(), 0);
    // The host is asked for the fixed character once for the whole run, not once per cell.
    EXPECT_EQ(host.fixedCharReads, 1);
}

}  // namespace
}  // namespace glyphcast
