#include "render/glyph_font.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "convert/ascii_document.h"

namespace glyphcast {
namespace {

constexpr Colour kWhite = MakeColour(255, 255, 255);

// A white canvas the font draws into directly.
struct Canvas {
    int width;
    int height;
    std::vector<Colour> pixels;
    Canvas(int w, int h, Colour fill = kWhite)
        : width(w), height(h), pixels(static_cast<size_t>(w * h), fill) {}
    Raster raster() { return Raster{width, height, pixels.data()}; }
    Colour at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
    bool ink(int x, int y) const { return at(x, y) != kWhite; }
};

TEST(GlyphEmPixelsTest, RoundsHalvesUpAndGivesTheDefaultForZero) {
    const struct {
        int32_t size;
        int32_t dpi;
        int32_t em;
    } cases[] = {
        {9, 96, 12},
        {10, 96, 13},
        {3, 96, 4},
        {7, 108, 11},
        {1, 36, 1},
        {5, 72, 5},
        {99, 96, 132},
        {0, 96, kDefaultEmPixels},
        {9, 0, kDefaultEmPixels},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GlyphEmPixels(c.size, c.dpi), c.em) << c.size << " pt at " << c.dpi << " dpi";
    }
}

// Malformed input gives one U+FFFD per maximal subpart (Unicode's recommended practice, as
// browsers decode): a sequence cut short is replaced once, a byte that cannot start or continue
// a sequence on its own.
TEST(NextCodePointTest, DecodesUtf8AndReplacesMalformedBytes) {
    const struct {
        std::string text;
        std::vector<char32_t> codePoints;
    } cases[] = {
        {"W", {U'W'}},
        {"\xC3\xA9", {0xE9}},
        {"\xE2\x96\x88", {0x2588}},
        {"\xF0\x9F\x98\x80", {0x1F600}},
        {"\xF4\x8F\xBF\xBF", {0x10FFFF}},
        {"\xE2\x96", {0xFFFD}},         // cut short: one maximal subpart
        {"\xE2\x82W", {0xFFFD, U'W'}},  // cut short before a character
        {"\xF0\x9F\x98", {0xFFFD}},
        {"\xC3", {0xFFFD}},
        {"\xC0\xAF", {0xFFFD, 0xFFFD}},                          // overlong slash
        {"\xE0\x80\xAF", {0xFFFD, 0xFFFD, 0xFFFD}},              // overlong in three bytes
        {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},              // a UTF-16 surrogate
        {"\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},  // past U+10FFFF
        {"\x80W", {0xFFFD, U'W'}},                               // stray continuation byte
        {"\xE2\x96\xC3\xA9", {0xFFFD, 0xE9}},                    // cut by the start of the next
        {"\xFF", {0xFFFD}},
    };
    for (const auto& c : cases) {
        std::vector<char32_t> decoded;
        size_t pos = 0;
        while (pos < c.text.size()) decoded.push_back(NextCodePoint(c.text, pos));
        EXPECT_EQ(decoded, c.codePoints) << "text of " << c.text.size() << " bytes";
    }
}

int InkOf(GlyphFont& font, const std::string& text) {
    Canvas canvas(60, 60);
    font.DrawTextAt(canvas.raster(), 2, 2, text, 0);
    int ink = 0;
    for (int y = 0; y < canvas.height; ++y) {
        for (int x = 0; x < canvas.width; ++x) ink += canvas.ink(x, y) ? 1 : 0;
    }
    return ink;
}

TEST(GlyphFontPatternTest, APatternChoosesTheFaceAndItsStyleButNotItsSize) {
    EXPECT_FALSE(IsFontPattern(""));
    EXPECT_TRUE(IsFontPattern("DejaVu Sans Mono:bold"));
    EXPECT_TRUE(IsFontPattern("Courier"));

    GlyphFont regular;
    ASSERT_TRUE(regular.Open(9, 96, "DejaVu Sans Mono").ok());
    if (regular.FamilyName() != "DejaVu Sans Mono") {
        GTEST_SKIP() << "DejaVu Sans Mono is not installed (got " << regular.FamilyName() << ")";
    }
    GlyphFont bold;
    ASSERT_TRUE(bold.Open(9, 96, "DejaVu Sans Mono:bold").ok());
    EXPECT_EQ(bold.FamilyName(), "DejaVu Sans Mono");
    EXPECT_GT(InkOf(bold, "W"), InkOf(regular, "W"));

    // The em height comes from the font size alone.
    GlyphFont sized;
    ASSERT_TRUE(sized.Open(9, 96, "DejaVu Sans Mono:pixelsize=40:size=30").ok());
    EXPECT_EQ(sized.EmPixels(), 12);
    EXPECT_EQ(InkOf(sized, "W"), InkOf(regular, "W"));
}

class GlyphFontTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Outcome opened = font_.Open(9, 96);
        ASSERT_TRUE(opened.ok()) << opened.reason();
    }
    GlyphFont font_;
};

TEST_F(GlyphFontTest, OpensAFixedPitchFaceAtTheRequestedEm) {
    EXPECT_EQ(font_.EmPixels(), 12);
    EXPECT_FALSE(font_.FamilyName().empty());
    EXPECT_GT(font_.AscenderPixels(), 0);
    EXPECT_LE(font_.AscenderPixels(), 14);
    Canvas canvas(200, 20);
    const int32_t after1 = font_.DrawTextAt(canvas.raster(), 3, 0, "i", 0);
    const int32_t after2 = font_.DrawTextAt(canvas.raster(), 3, 0, "W", 0);
    const int32_t after3 = font_.DrawTextAt(canvas.raster(), 3, 0, "#RP&$*+~-.", 0);
    EXPECT_GT(after1, 3);
    EXPECT_EQ(after1, after2) << "the face is not fixed-pitch";
    EXPECT_EQ(after3 - 3, 10 * (after1 - 3));
    EXPECT_EQ(font_.DrawTextAt(canvas.raster(), 7, 0, "", 0), 7) << "empty text moves nothing";
}

// A fixed character comes out of the glyph picture and the HTML page alike: as many cells as
// the page has characters, malformed UTF-8 included (one replacement per maximal subpart),
// whichever face on the machine draws the replacement character.
TEST_F(GlyphFontTest, DrawsAsManyCellsAsTheHtmlWriterWritesCharacters) {
    Canvas canvas(400, 20);
    const int32_t cell = font_.DrawTextAt(canvas.raster(), 0, 0, "W", 0);
    ASSERT_GT(cell, 0);
    EXPECT_EQ(cell, font_.CellPixels());
    for (const std::string text : {"\xE2\x82", "\xE2\x82W", "\xC0\xAF", "\xED\xA0\x80",
                                   "\xF0\x9F\x98", "\xF4\x90\x80\x80", "\x80\x80", "\xC3\xA9"}) {
        const std::string page = EscapeHtmlText(text);
        size_t characters = 0;
        for (size_t at = 0; at < page.size(); ++characters) {
            at = page[at] == '&' ? page.find(';', at) + 1 : at + 1;
        }
        EXPECT_EQ(font_.DrawTextAt(canvas.raster(), 0, 0, text, 0), cell * int32_t(characters))
            << page;
    }
}

// A character the face lacks is drawn by another face, whose glyphs may be wider (a CJK face's
// replacement character and ideographs take two cells): it takes one cell all the same, and
// its ink stays inside that cell. Characters the face has keep their own drawing.
TEST_F(GlyphFontTest, AGlyphOfAnotherFaceStaysInItsCell) {
    const int32_t cell = font_.CellPixels();
    ASSERT_GT(cell, 0);
    for (const std::string text : {"\xEF\xBF\xBD", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80",
                                   "\xE2\x96\x88", "\xE2\x86\x92", "\xD7\x90", "\xE0\xB8\x81"}) {
        size_t at = 0;
        if (font_.HasGlyph(NextCodePoint(text, at))) continue;
        Canvas canvas(3 * cell, 3 * font_.EmPixels());
        EXPECT_EQ(font_.DrawTextAt(canvas.raster(), cell, font_.EmPixels(), text, 0), 2 * cell);
        for (int y = 0; y < canvas.height; ++y) {
            for (int x = 0; x < canvas.width; ++x) {
                if (x < cell || x >= 2 * cell) {
                    ASSERT_FALSE(canvas.ink(x, y)) << "ink outside the cell at " << x << "," << y;
                }
            }
        }
    }
}

// The reference point is the cell's top-left corner and the baseline lies the ascender below
// it: a capital without descender ends on the pixel row just above the baseline, and moving
// the reference point moves the ink by exactly as much.
TEST_F(GlyphFontTest, ReferencePointIsTheTopLeftOfTheCell) {
    Canvas a(40, 40), b(40, 40);
    font_.DrawTextAt(a.raster(), 5, 4, "H", 0);
    font_.DrawTextAt(b.raster(), 12, 9, "H", 0);
    int lowest = -1, highest = 1000, leftmost = 1000;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            if (a.ink(x, y)) {
                lowest = std::max(lowest, y);
                highest = std::min(highest, y);
                leftmost = std::min(leftmost, x);
            }
            const bool shifted = x >= 7 && y >= 5 && a.ink(x - 7, y - 5);
            ASSERT_EQ(b.ink(x, y), shifted) << x << "," << y;
        }
    }
    ASSERT_GE(lowest, 0) << "H drew no ink";
    EXPECT_EQ(lowest, 4 + font_.AscenderPixels() - 1);
    EXPECT_GT(highest, 4) << "a capital starts below the cell's top";
    EXPECT_GE(leftmost, 5);
}

// Monochrome glyphs: every pixel the glyph touches takes exactly the colour asked, every other
// pixel keeps what was there before.
TEST_F(GlyphFontTest, InkTakesTheExactColourAndTheBackgroundStays) {
    const Colour background = MakeColour(12, 200, 77);
    const Colour ink = MakeColour(201, 3, 150);
    Canvas canvas(40, 20, background);
    font_.DrawTextAt(canvas.raster(), 2, 0, "#W", ink);
    size_t inked = 0;
    for (Colour c : canvas.pixels) {
        ASSERT_TRUE(c == background || c == ink) << std::hex << c;
        inked += c == ink;
    }
    EXPECT_GT(inked, 20u);
}

// Glyphs partly or wholly outside the picture draw only their visible part and never touch
// memory outside it (the sanitizer build checks the latter).
TEST_F(GlyphFontTest, GlyphsAreClippedAtEveryEdge) {
    Canvas reference(60, 60);
    font_.DrawTextAt(reference.raster(), 24, 24, "#", 0);
    const struct {
        int x, y;
    } places[] = {{-3, 24}, {24, -5}, {53, 24}, {24, 50}, {-3, -5}, {55, 52}, {-40, 0}, {0, 90}};
    for (const auto& p : places) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        Canvas canvas(60, 60);
        font_.DrawTextAt(canvas.raster(), p.x, p.y, "#", 0);
        for (int y = 0; y < 60; ++y) {
            for (int x = 0; x < 60; ++x) {
                const int rx = x - p.x + 24, ry = y - p.y + 24;
                const bool expected =
                    rx >= 0 && ry >= 0 && rx < 60 && ry < 60 && reference.ink(rx, ry);
                ASSERT_EQ(canvas.ink(x, y), expected) << x << "," << y;
            }
        }
    }
}

// Each distinct character is rasterised once however often it is drawn.
TEST_F(GlyphFontTest, EachDistinctGlyphIsRasterisedOnce) {
    Canvas canvas(100, 20);
    for (int i = 0; i < 50; ++i) font_.DrawTextAt(canvas.raster(), 0, 0, "#R.", 0);
    font_.DrawTextAt(canvas.raster(), 0, 0, "\xE2\x96\x88", 0);
    font_.DrawTextAt(canvas.raster(), 0, 0, "\xE2\x96\x88", 0);
    EXPECT_EQ(font_.RasterisedCount(), 4u);
}

// A full block fills its whole cell (no hole in the middle), whichever face supplies it.
TEST_F(GlyphFontTest, NonAsciiCharactersAreDrawn) {
    Canvas canvas(30, 30);
    const int32_t after = font_.DrawTextAt(canvas.raster(), 2, 2, "\xE2\x96\x88", 0);
    EXPECT_GT(after, 2);
    const int midX = 2 + (after - 2) / 2;
    const int midY = 2 + font_.AscenderPixels() / 2;
    EXPECT_TRUE(canvas.ink(midX, midY)) << "no ink in the middle of a full block";
}

TEST(GlyphFontDefaultTest, SizeZeroUsesTheDefaultHeight) {
    GlyphFont font;
    ASSERT_TRUE(font.Open(0, 96).ok());
    EXPECT_EQ(font.EmPixels(), kDefaultEmPixels);
    GlyphFont large;
    ASSERT_TRUE(large.Open(30, 96).ok());
    EXPECT_EQ(large.EmPixels(), 40);
    EXPECT_GT(large.AscenderPixels(), font.AscenderPixels());
}

}  // namespace
}  // namespace glyphcast
