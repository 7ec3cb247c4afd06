// Grids asked for in characters: the sizing rule, the exact grid the sampler then makes, and
// inverted brightness.

#include "convert/grid_size.h"

#include <gtest/gtest.h>

#include <string>

#include "convert/ascii_document.h"
#include "convert/sample_grid.h"
#include "convert_test_support.h"
#include "image/picture.h"

namespace glyphcast {
namespace {

using convert_testing::ReadAll;
using convert_testing::RecordingHost;
using convert_testing::TempFolderTest;

TEST(CharacterGridSizeTest, FollowsThePictureAndTheCellShape) {
    const struct {
        const char* name;
        int32_t width, height;
        GridRequest request;
        int32_t columns, rows;
    } cases[] = {
        // Terminal cells are half as wide as tall, so a 2:1 picture at 80 columns is 20 rows.
        {"columns only", 200, 100, {80, 0, false, 0.5}, 80, 20},
        {"rows only", 200, 100, {0, 20, false, 0.5}, 80, 20},
        {"both sides are taken as given", 200, 100, {10, 50, false, 0.5}, 10, 50},
        {"square cells", 300, 200, {30, 0, false, 1.0}, 30, 20},
        {"wide cells", 300, 200, {30, 0, false, 2.0}, 30, 40},
        {"rows round to nearest", 3, 2, {5, 0, false, 0.5}, 5, 2},
        {"columns round to nearest", 100, 400, {0, 23, false, 0.5}, 12, 23},
        {"more columns than pixels", 4, 2, {40, 0, false, 0.5}, 40, 10},
        {"a thin picture keeps one row", 1000, 1, {10, 0, false, 0.5}, 10, 1},
        {"a tall picture stops at the slot limit", 1, 1000, {100, 0, false, 0.5}, 100, kMaxSide},
        {"huge columns stop at the slot limit",
         100,
         100,
         {100000, 0, false, 1.0},
         kMaxSide,
         kMaxSide},
        {"no side keeps the picture's width", 200, 100, {0, 0, false, 0.5}, 200, 50},
        {"no aspect means a terminal's", 200, 100, {80, 0, false, 0.0}, 80, 20},
        // Fitting: the columns bound a wide picture, the rows a tall one.
        {"fit, wide picture", 200, 100, {80, 23, true, 0.5}, 80, 20},
        {"fit, tall picture", 100, 400, {80, 23, true, 0.5}, 12, 23},
        {"fit, exact box", 160, 92, {80, 23, true, 0.5}, 80, 23},
        {"fit, tiny box", 6000, 4000, {1, 1, true, 0.5}, 1, 1},
        {"fit, picture shape as the box", 6000, 4000, {200, 59, true, 0.5}, 177, 59},
    };
    for (const auto& c : cases) {
        const GridSize size = CharacterGridSize(c.width, c.height, c.request);
        EXPECT_EQ(size.columns, c.columns) << c.name;
        EXPECT_EQ(size.rows, c.rows) << c.name;
    }
}

class CharacterSamplingTest : public TempFolderTest {};

TEST_F(CharacterSamplingTest, TheGridHasExactlyTheSizeAsked) {
    // A black left half and a white right half, so the resample's placement shows in the text.
    const std::string source = WriteBmp("halves.bmp", 2, 1, [](int x, int) {
                                   return x == 0 ? MakeColour(0, 0, 0) : MakeColour(255, 255, 255);
                               }).string();
    const struct {
        GridRequest request;
        std::string text;
    } cases[] = {
        {{4, 2, false, 0.5}, "##..\r\n##..\r\n"},      // enlarged: every pixel a 2 x 2 block
        {{6, 0, false, 0.5}, "###...\r\n###...\r\n"},  // rows: 6 x 1/2 x 0.5 = 1.5, rounded up
        {{1, 1, false, 0.5}, "*\r\n"},  // the mean of black and white, level 127 or 128
    };
    for (const auto& c : cases) {
        DocumentSettings settings;
        settings.sample.characters = c.request;
        RecordingHost host;
        const std::string output = Path("out.txt").string();
        ASSERT_TRUE(WriteAsciiDocument(output, source, settings, ConversionMode::kMonochrome,
                                       AsciiTarget::kText, host));
        EXPECT_EQ(ReadAll(output), c.text) << c.request.columns << " x " << c.request.rows;
    }
}

TEST_F(CharacterSamplingTest, APercentageStillFollowsTheWindowsRule) {
    // 250 x 180 at 100 % is 200 x 100 (the division by 100 comes first), whatever a character
    // request would have given.
    const std::string source = WriteBmp("p.bmp", 250, 180, convert_testing::PatternPixel).string();
    SampleGrid grid;
    SampleSettings settings;
    settings.percentage = 100;
    Result<Picture> loaded = LoadGridPicture(source, settings, ConversionMode::kMonochrome, grid);
    ASSERT_TRUE(loaded) << loaded.reason();
    EXPECT_EQ(grid.columns, 200);
    EXPECT_EQ(grid.rows, 100);
    settings.characters = GridRequest{50, 0, false, 0.5};
    loaded = LoadGridPicture(source, settings, ConversionMode::kMonochrome, grid);
    ASSERT_TRUE(loaded) << loaded.reason();
    EXPECT_EQ(grid.columns, 50);
    EXPECT_EQ(grid.rows, 18);
    ReleaseSampleGrid(grid);
}

// White, a grey of level 90, (10, 200, 255) of level 149; black, pure red (76), pure blue (29).
Colour SmallPixel(int x, int y) {
    static const Colour pixels[2][3] = {
        {MakeColour(255, 255, 255), MakeColour(90, 90, 90), MakeColour(10, 200, 255)},
        {MakeColour(0, 0, 0), MakeColour(255, 0, 0), MakeColour(0, 0, 255)},
    };
    return pixels[y][x];
}

TEST_F(CharacterSamplingTest, InvertReadsEveryLevelAs255MinusIt) {
    const std::string source = WriteBmp("small.bmp", 3, 2, SmallPixel).string();
    const std::string output = Path("out").string();
    RecordingHost host;
    DocumentSettings settings;
    settings.sample.percentage = 0;
    settings.sample.invert = true;

    // Levels 255, 90, 149 / 0, 76, 29 become 0, 165, 106 / 255, 179, 226.
    ASSERT_TRUE(WriteAsciiDocument(output, source, settings, ConversionMode::kMonochrome,
                                   AsciiTarget::kText, host));
    EXPECT_EQ(ReadAll(output), "#+$\r\n.~.\r\n");

    // The colours stay the picture's; only the characters change.
    ASSERT_TRUE(WriteAsciiDocument(output, source, settings, ConversionMode::kColoured,
                                   AsciiTarget::kHtml, host));
    const std::string html = ReadAll(output);
    EXPECT_NE(html.find("<font color='#FFFFFF'>#</font><font color='#5A5A5A'>+</font>"
                        "<font color='#0AC8FF'>$</font>\r\n"),
              std::string::npos)
        << html;

    // The fixed character of mode 3 has no level to invert.
    settings.sample.invert = false;
    ASSERT_TRUE(WriteAsciiDocument(output, source, settings, ConversionMode::kFixedCharacter,
                                   AsciiTarget::kHtml, host));
    const std::string plain = ReadAll(output);
    settings.sample.invert = true;
    ASSERT_TRUE(WriteAsciiDocument(output, source, settings, ConversionMode::kFixedCharacter,
                                   AsciiTarget::kHtml, host));
    EXPECT_EQ(ReadAll(output), plain);
}

}  // namespace
}  // namespace glyphcast
