#include "convert/pending_matcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "convert/cell_matcher.h"
#include "convert/sample_grid.h"
#include "convert_test_support.h"

namespace glyphcast {
namespace {

using convert_testing::RecordingHost;
using convert_testing::TempFolderTest;

// A small table on a 2 x 4 sub-cell grid: blank, full, bars, a half and a diagonal.
GlyphShapes MadeUpShapes(int32_t subColumns = 2, int32_t subRows = 4) {
    GlyphShapes shapes;
    shapes.subColumns = subColumns;
    shapes.subRows = subRows;
    shapes.characters = {" ", "#", "|", "-", "/"};
    const float cells[5][8] = {
        {0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1}, {1, 0, 1, 0, 1, 0, 1, 0},
        {1, 1, 1, 1, 0, 0, 0, 0}, {0, 1, 0, 1, 1, 0, 1, 0},
    };
    for (const auto& cell : cells) {
        for (int32_t i = 0; i < subColumns * subRows; ++i) shapes.coverage.push_back(cell[i % 8]);
    }
    return shapes;
}

// Stripes, bars and a gradient, so that cells ask for several characters (the stripes wide
// enough to be black or white in whole sub-cells).
Colour Scene(int x, int y) {
    int level = (x / 17 + y / 11) % 2 == 0 ? 20 : 230;
    if (x % 29 < 5) level = 0;
    level = std::min(255, level + (x + y) / 24);
    const auto v = static_cast<uint32_t>(level);
    return MakeColour(v, 255 - v / 2, v / 3);
}

class PendingMatcherTest : public TempFolderTest {};

// Loads and samples source for a 30 x 12 grid with the settings' matcher.
SampleGrid Sampled(const std::string& source, SampleSettings settings, ConversionMode mode) {
    GridRequest request;
    request.columns = 30;
    request.rows = 12;
    settings.characters = request;
    SampleGrid grid;
    RecordingHost host;
    const Result<Picture> loaded = LoadGridPicture(source, settings, mode, grid);
    EXPECT_TRUE(loaded) << loaded.reason();
    if (loaded) SampleGridFrom(loaded->View(), source, grid, host);
    return grid;
}

// A matcher made on a thread while the picture loads gives the grid the matcher ready before
// the load gives; one that comes out missing, throws, or has another sub-cell grid than it
// promised leaves the grid the ramp's, as a run without a matcher has it.
TEST_F(PendingMatcherTest, GivesTheReadyMatchersGridOrTheRampsWhenItComesOutUnusable) {
    const std::string source = WriteBmp("picture.bmp", 331, 207, Scene).string();
    const auto matcher =
        std::make_shared<const CellMatcher>(MadeUpShapes(), CharacterChoice::kShape);
    const auto otherGrid =
        std::make_shared<const CellMatcher>(MadeUpShapes(3, 6), CharacterChoice::kShape);
    using Make = std::function<std::shared_ptr<const CellMatcher>()>;
    const auto slowly = [](std::shared_ptr<const CellMatcher> made) -> Make {
        return [made] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return made;
        };
    };
    const struct {
        const char* name;
        Make make;
        bool usable;
    } cases[] = {
        {"made while the picture loads", slowly(matcher), true},
        {"made at once", [matcher] { return matcher; }, true},
        {"missing", slowly(nullptr), false},
        {"throwing", []() -> std::shared_ptr<const CellMatcher> { throw std::runtime_error("x"); },
         false},
        {"on another sub-cell grid", slowly(otherGrid), false},
    };
    for (const ConversionMode mode : {ConversionMode::kMonochrome, ConversionMode::kColoured}) {
        SampleSettings ready;
        ready.matcher = matcher;
        const SampleGrid expectedMatched = Sampled(source, ready, mode);
        const SampleGrid expectedRamp = Sampled(source, SampleSettings{}, mode);
        ASSERT_GE(
            std::set<char>(expectedMatched.characters.begin(), expectedMatched.characters.end())
                .size(),
            3u);
        ASSERT_TRUE(expectedRamp.characters.empty());
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) +
                         (mode == ConversionMode::kColoured ? ", mode 2" : ", mode 1"));
            SampleSettings settings;
            settings.pendingMatcher = std::make_shared<const PendingMatcher>(c.make, 2, 4);
            const SampleGrid grid = Sampled(source, settings, mode);
            const SampleGrid& expected = c.usable ? expectedMatched : expectedRamp;
            EXPECT_EQ(grid.columns, expected.columns);
            EXPECT_EQ(grid.rows, expected.rows);
            EXPECT_EQ(grid.characters, expected.characters);
            EXPECT_EQ(grid.grey, expected.grey);
            EXPECT_EQ(grid.colour, expected.colour);
        }
    }
}

// Runs sharing one matcher's making all get it, each from its own thread.
TEST(PendingMatcherSharingTest, EveryRunSharingTheResultGetsTheSameMatcher) {
    const auto matcher =
        std::make_shared<const CellMatcher>(MadeUpShapes(), CharacterChoice::kTone);
    const PendingMatcher first(
        [matcher] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return matcher;
        },
        2, 4);
    std::vector<std::shared_ptr<const CellMatcher>> got(4);
    {
        std::vector<std::jthread> runs;
        for (auto& slot : got) {
            runs.emplace_back([&first, &slot] {
                const PendingMatcher shared(first.Shared(), 2, 4);
                slot = shared.Get();
            });
        }
    }
    for (const auto& one : got) EXPECT_EQ(one, matcher);
    EXPECT_EQ(first.Get(), matcher);
}

}  // namespace
}  // namespace glyphcast
