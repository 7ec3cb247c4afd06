#include "render/glyph_renderer.h"

#include <fontconfig/fontconfig.h>

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/slot_runs.h"
#include "app/slots.h"
#include "render/glyph_font.h"
#include "render/glyph_picture_size.h"
#include "render/image_writers.h"
#include "render_test_support.h"

namespace glyphcast {
namespace {

using namespace testing_support;

constexpr Colour kWhite = MakeColour(255, 255, 255);
constexpr Colour kBlack = MakeColour(0, 0, 0);

class GlyphRendererTest : public TempFolderTest {
  protected:
    void TearDown() override {
        FreeSlot(kRenderImage);
        FreeSlot(kWorkImage);
        TempFolderTest::TearDown();
    }

    // Saves a picture as a BMP file for the renderer to read back.
    std::string Source(int width, int height, const std::vector<Colour>& pixels) {
        const std::string path = Path("source.bmp");
        EXPECT_TRUE(
            SavePictureFile(MakePicture(width, height, pixels).View(), path, kBmpWriter, 7));
        return path;
    }

    // Distinct dark colours (grey level at most 25, so the ramp gives "#"), one per cell.
    static std::vector<Colour> DarkColours(int count) {
        std::vector<Colour> pixels;
        for (int i = 0; i < count; ++i) {
            pixels.push_back(
                MakeColour(static_cast<uint32_t>(3 + 5 * i), 2, static_cast<uint32_t>(40 - 3 * i)));
        }
        return pixels;
    }

    struct Glyph {
        int x;
        int y;
        std::string text;
        Colour colour;
    };

    // The picture the renderer must produce: white, with the glyphs drawn by the same font in
    // the given order at the given reference points.
    static std::vector<Colour> Expected(int width, int height, const std::vector<Glyph>& glyphs,
                                        const FixedHost& host) {
        std::vector<Colour> pixels(static_cast<size_t>(width * height), kWhite);
        GlyphFont font;
        EXPECT_TRUE(font.Open(host.fontSize, host.dpi).ok());
        Raster raster{width, height, pixels.data()};
        for (const Glyph& g : glyphs) font.DrawTextAt(raster, g.x, g.y, g.text, g.colour);
        return pixels;
    }

    static void ExpectPicture(int width, int height, const std::vector<Colour>& expected) {
        ASSERT_TRUE(SlotPresent(kRenderImage));
        Raster picture = SlotRaster(kRenderImage);
        ASSERT_EQ(picture.width, width);
        ASSERT_EQ(picture.height, height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                ASSERT_EQ(picture.Row(y)[x], expected[static_cast<size_t>(y * width + x)])
                    << "pixel " << x << "," << y;
            }
        }
    }
};

// The picture measures lastX x pitchX + 11 by lastY x pitchY + 14 and glyph (i, j) has its
// reference point at (1 + i x pitchX, -1 + j x pitchY), drawn row by row so that later glyphs
// cover earlier ones where cells overlap.
TEST_F(GlyphRendererTest, GlyphsSitAtTheirReferencePointsInAPictureOfTheComputedSize) {
    const struct {
        int columns, rows, pitchX, pitchY, width, height;
    } cases[] = {
        {3, 2, 9, 9, 29, 23},  {3, 2, 0, 9, 11, 23}, {3, 2, 9, 0, 29, 14}, {1, 4, 9, 9, 11, 41},
        {5, 1, 7, 30, 39, 14}, {2, 3, 4, 5, 15, 24}, {1, 1, 9, 9, 11, 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows) + " at pitches " +
                     std::to_string(c.pitchX) + ", " + std::to_string(c.pitchY));
        std::vector<Colour> colours = DarkColours(c.columns * c.rows);
        const std::string source = Source(c.columns, c.rows, colours);
        FixedHost host;
        host.pitchX = c.pitchX;
        host.pitchY = c.pitchY;
        host.fixedChar = "#";
        Outcome rendered = RenderGlyphImage(source, 0, ConversionMode::kFixedCharacter, host);
        ASSERT_TRUE(rendered.ok()) << rendered.reason();

        std::vector<Glyph> glyphs;
        for (int j = 0; j < c.rows; ++j) {
            for (int i = 0; i < c.columns; ++i) {
                glyphs.push_back({1 + i * c.pitchX, -1 + j * c.pitchY, "#",
                                  colours[static_cast<size_t>(j * c.columns + i)]});
            }
        }
        ExpectPicture(c.width, c.height, Expected(c.width, c.height, glyphs, host));
        EXPECT_FALSE(SlotPresent(kWorkImage));
        ASSERT_FALSE(host.positions.empty());
        EXPECT_EQ(host.positions.back(), 0);
    }
}

// What each mode draws: the ramp character in black (1) or in the pixel's colour (2), the fixed
// character in the pixel's colour (3), nothing at all for an unknown mode or an empty fixed
// character. Black and white pixels give the ramp's two ends.
TEST_F(GlyphRendererTest, EachModeDrawsItsTextInItsColour) {
    const Colour red = MakeColour(255, 0, 0);
    const Colour dark = MakeColour(20, 5, 30);
    const std::vector<Colour> pixels = {kBlack, kWhite, red, dark, MakeColour(1, 2, 3), kWhite};
    const struct {
        const char* what;
        int mode;
        std::string fixedChar;
        std::vector<std::string> texts;  // per cell; empty means nothing drawn
        std::vector<Colour> colours;     // per cell
    } cases[] = {
        {"mode 1",
         1,
         "W",
         {"#", ".", "&", "#", "#", "."},
         {kBlack, kBlack, kBlack, kBlack, kBlack, kBlack}},
        {"mode 2", 2, "W", {"#", ".", "&", "#", "#", "."}, pixels},
        {"mode 3", 3, "W", {"W", "W", "W", "W", "W", "W"}, pixels},
        {"mode 3, full block", 3, "\xE2\x96\x88", std::vector<std::string>(6, "\xE2\x96\x88"),
         pixels},
        {"mode 3, empty character", 3, "", std::vector<std::string>(6, ""), pixels},
        {"mode 4", 4, "W", std::vector<std::string>(6, ""), pixels},
        {"mode 0", 0, "W", std::vector<std::string>(6, ""), pixels},
    };
    const std::string source = Source(3, 2, pixels);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FixedHost host;
        host.pitchX = 14;  // wide enough that no two cells overlap
        host.pitchY = 16;
        host.fixedChar = c.fixedChar;
        Outcome rendered = RenderGlyphImage(source, 100, static_cast<ConversionMode>(c.mode), host);
        ASSERT_TRUE(rendered.ok()) << rendered.reason();
        std::vector<Glyph> glyphs;
        for (int j = 0; j < 2; ++j) {
            for (int i = 0; i < 3; ++i) {
                const size_t k = static_cast<size_t>(j * 3 + i);
                glyphs.push_back({1 + 14 * i, -1 + 16 * j, c.texts[k], c.colours[k]});
            }
        }
        const std::vector<Colour> expected = Expected(39, 30, glyphs, host);
        ExpectPicture(39, 30, expected);
        if (c.texts[0].empty()) {
            for (Colour p : expected) ASSERT_EQ(p, kWhite);
        }
    }
}

// The window lets the user edit the pitches during a run: the picture keeps the size fixed at
// its creation, while the pen uses the new pitch from the next cell (horizontal) or the next
// row (vertical) on.
TEST_F(GlyphRendererTest, PitchesAreReadAgainForEveryCellAndRow) {
    class ChangingHost : public FixedHost {
      public:
        void Progress(int32_t position) override {
            FixedHost::Progress(position);
            if (position == 1) {
                pitchX = 12;
                pitchY = 10;
            }
        }
    };
    const std::vector<Colour> colours = DarkColours(6);
    const std::string source = Source(3, 2, colours);
    ChangingHost host;
    host.fixedChar = "#";
    ASSERT_TRUE(RenderGlyphImage(source, 0, ConversionMode::kFixedCharacter, host).ok());
    // Cell 0 is drawn at x 1 and advances by the old pitch 9; every later step uses 12 and 10.
    const std::vector<Glyph> glyphs = {
        {1, -1, "#", colours[0]}, {10, -1, "#", colours[1]}, {22, -1, "#", colours[2]},
        {1, 9, "#", colours[3]},  {13, 9, "#", colours[4]},  {25, 9, "#", colours[5]},
    };
    ExpectPicture(29, 23, Expected(29, 23, glyphs, host));
}

TEST_F(GlyphRendererTest, FailuresAreReportedAndLeaveNoPicture) {
    FixedHost host;
    // A picture from an earlier run must not survive a failed one.
    ASSERT_TRUE(CreateSlot(kRenderImage, 5, 5));
    Outcome missing = RenderGlyphImage(Path("gone.bmp"), 30, ConversionMode::kMonochrome, host);
    EXPECT_FALSE(missing.ok());
    EXPECT_FALSE(missing.reason().empty());
    EXPECT_FALSE(SlotPresent(kRenderImage));
    EXPECT_FALSE(SlotPresent(kWorkImage));

    WriteText(dir_ / "not-a-picture.bmp", "hello");
    EXPECT_FALSE(
        RenderGlyphImage(Path("not-a-picture.bmp"), 30, ConversionMode::kMonochrome, host).ok());
    EXPECT_FALSE(SlotPresent(kRenderImage));
}

// Without any font the run cannot draw what it was asked to, so it must say so instead of
// handing back a blank picture, before it reads the picture. Runs in a child process, whose
// font configuration it empties.
TEST_F(GlyphRendererTest, NoFontAtAllIsAFailure) {
    const std::string source = Source(3, 2, DarkColours(6));
    WriteText(dir_ / "fonts.conf",
              "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
              "<fontconfig></fontconfig>\n");
    const std::string config = Path("fonts.conf");
    EXPECT_EXIT(
        {
            ::setenv("FONTCONFIG_FILE", config.c_str(), 1);
            FcInitReinitialize();
            FixedHost host;
            Outcome rendered = RenderGlyphImage(source, 0, ConversionMode::kMonochrome, host);
            std::fprintf(stderr, "reason: %s\n", rendered.reason().c_str());
            // The font is looked for before the picture is read: a missing picture is
            // refused for the font, at once.
            Outcome gone = RenderGlyphImage(Path("gone.bmp"), 0, ConversionMode::kMonochrome, host);
            std::fprintf(stderr, "missing picture: %s\n", gone.reason().c_str());
            const bool sound =
                !rendered.ok() && !SlotPresent(kRenderImage) && !SlotPresent(kWorkImage);
            std::_Exit(sound ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "reason: no usable font was found\nmissing picture: no usable font was found");
}

// A grid in characters and inverted levels reach the glyphs: one white pixel asked as three
// columns is three cells, each drawn as the densest character instead of the lightest.
TEST_F(GlyphRendererTest, CharacterGridsAndInvertedLevelsReachThePicture) {
    const std::string source = Source(1, 1, {kWhite});
    FixedHost host;
    SampleSettings settings;
    settings.characters = GridRequest{3, 1, false, 1.0};
    settings.invert = true;
    ASSERT_TRUE(
        RenderGlyphImage(source, settings, kDefaultFontPattern, ConversionMode::kMonochrome, host)
            .ok());
    ExpectPicture(
        29, 14,
        Expected(29, 14, {{1, -1, "#", kBlack}, {10, -1, "#", kBlack}, {19, -1, "#", kBlack}},
                 host));
    settings.invert = false;
    ASSERT_TRUE(
        RenderGlyphImage(source, settings, kDefaultFontPattern, ConversionMode::kMonochrome, host)
            .ok());
    ExpectPicture(
        29, 14,
        Expected(29, 14, {{1, -1, ".", kBlack}, {10, -1, ".", kBlack}, {19, -1, ".", kBlack}},
                 host));
}

// 331 columns at pitch 99 make 330 x 99 + 11 = 32681 pixels, the largest width that fits;
// one column more would need 32780 and is refused instead of being created.
// The limit is the one the size label and the converter judge by: a side of 8192 is made, a
// side above it refused, whatever the label showed before the run.
TEST_F(GlyphRendererTest, PicturesOverTheSizeLimitAreRefused) {
    const struct {
        int columns;
        bool fits;
    } cases[] = {{83, true}, {84, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " columns");
        const std::string source = Source(c.columns, 1, std::vector<Colour>(c.columns, kWhite));
        FixedHost host;
        host.pitchX = 99;
        Outcome rendered = RenderGlyphImage(source, 0, ConversionMode::kMonochrome, host);
        EXPECT_EQ(rendered.ok(), c.fits) << rendered.reason();
        EXPECT_EQ(SlotPresent(kRenderImage), c.fits);
        if (c.fits) {
            EXPECT_EQ(SlotWidth(kRenderImage), 8129);
        } else {
            EXPECT_EQ(rendered.reason(),
                      "the picture of glyphs would be 8228 x 14 pixels, more than 8192 pixels a "
                      "side");
        }
        EXPECT_EQ(host.positions.back(), 0) << "the progress display must be reset";
    }
}

// The size the label and the converter compute before a run is the size the renderer gives
// the picture, for scaled pictures, sides under 100 pixels, a percentage of 0 and pitches of 0.
TEST_F(GlyphRendererTest, ComputedSizeIsTheSizeOfTheRenderedPicture) {
    const struct {
        int width, height, percentage, pitchX, pitchY;
        int64_t expectedWidth, expectedHeight;
    } cases[] = {
        {300, 200, 30, 9, 9, 89 * 9 + 11, 59 * 9 + 14},  // 90 x 60 cells
        {300, 200, 1, 7, 5, 2 * 7 + 11, 1 * 5 + 14},     // 3 x 2 cells
        {120, 99, 50, 9, 9, 119 * 9 + 11, 98 * 9 + 14},  // under 100 high: the loaded size
        {40, 30, 0, 3, 4, 39 * 3 + 11, 29 * 4 + 14},     // percentage 0: the loaded size
        {250, 300, 40, 0, 0, 11, 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " at " +
                     std::to_string(c.percentage) + "%");
        const GlyphPictureSize computed =
            GlyphPictureSizeFor(c.width, c.height, c.percentage, c.pitchX, c.pitchY);
        EXPECT_EQ(computed.width, c.expectedWidth);
        EXPECT_EQ(computed.height, c.expectedHeight);
        const std::string source =
            Source(c.width, c.height, std::vector<Colour>(size_t(c.width) * c.height, kWhite));
        FixedHost host;
        host.pitchX = c.pitchX;
        host.pitchY = c.pitchY;
        ASSERT_TRUE(RenderGlyphImage(source, c.percentage, ConversionMode::kMonochrome, host).ok());
        EXPECT_EQ(SlotWidth(kRenderImage), computed.width);
        EXPECT_EQ(SlotHeight(kRenderImage), computed.height);
    }
}

TEST(GlyphPictureSizeTest, LargestFittingPercentageIsTheLastOneWithinTheLimit) {
    const struct {
        int width, height, pitchX, pitchY, fits;
    } cases[] = {
        {6000, 4000, 9, 9, 15},  // 900 cells: 8102 x 5405; 16 % would give 8642 wide
        {4000, 6000, 9, 9, 15},  // the same, upright: the height decides
        {100, 100, 99, 99, 83},  // 83 cells: 8129 x 8132
        {100, 100, 0, 0, 999},   // pitches of 0: always 11 x 14
        {99, 5000, 99, 1, 0},    // 99 cells at pitch 99 at every percentage: none fits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        EXPECT_EQ(LargestFittingPercentage(c.width, c.height, c.pitchX, c.pitchY), c.fits);
        if (c.fits > 0 && c.fits < 999) {
            EXPECT_FALSE(
                GlyphPictureSizeFor(c.width, c.height, c.fits, c.pitchX, c.pitchY).OverLimit());
            EXPECT_TRUE(
                GlyphPictureSizeFor(c.width, c.height, c.fits + 1, c.pitchX, c.pitchY).OverLimit());
        }
    }
}

// The output a user saves: the 3 x 2 glyph picture at pitches 9 is 29 x 23 pixels, so its BMP
// file has 88-byte rows and 2078 bytes in all.
TEST_F(GlyphRendererTest, RenderedPictureSavesAsTheExpectedBmp) {
    const std::string source = Source(3, 2, DarkColours(6));
    FixedHost host;
    RegisterEncoders();
    ASSERT_TRUE(RenderGlyphImage(source, 30, ConversionMode::kColoured, host).ok());
    ASSERT_TRUE(SaveImageFile(kRenderImage, Path("output.bmp"), kBmpWriter, 7).ok());
    EXPECT_EQ(ReadBytes(dir_ / "output.bmp").size(), 2078u);
}

}  // namespace
}  // namespace glyphcast
