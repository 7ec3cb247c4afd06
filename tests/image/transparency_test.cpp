// Transparency: dropped by default (each pixel keeps its stored colour), or laid on the
// background the converter was given.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "codec_fixtures.h"
#include "image/transparency.h"
#include "image_test_support.h"

namespace glyphcast {
namespace {

constexpr Colour kWhite = MakeColour(255, 255, 255);

TEST(SettleTransparencyTest, LaysPixelsOnTheBackgroundByTheirAlpha) {
    const Colour orange = MakeColour(200, 100, 0);
    const Colour half = MakeColour(100, 50, 0);  // orange at alpha 128, premultiplied
    const Colour teal = MakeColour(0, 128, 128);
    const struct {
        const char* name;
        AlphaForm form;
        Colour pixel;  // colour and transparency on top
        std::optional<Colour> background;
        Colour expected;
    } cases[] = {
        {"no alpha stays", AlphaForm::kNone, orange, kWhite, orange},
        {"no background drops it", AlphaForm::kStraight, 0xFF000000u | orange, std::nullopt,
         orange},
        {"opaque", AlphaForm::kStraight, orange, kWhite, orange},
        {"transparent", AlphaForm::kStraight, 0xFF000000u | orange, teal, teal},
        {"half on white", AlphaForm::kStraight, 0x7F000000u | orange, kWhite,
         MakeColour(227, 177, 127)},
        {"half on black", AlphaForm::kStraight, 0x7F000000u | orange, Colour{0},
         MakeColour(100, 50, 0)},
        {"premultiplied half on white", AlphaForm::kPremultiplied, 0x7F000000u | half, kWhite,
         MakeColour(227, 177, 127)},
        {"premultiplied transparent", AlphaForm::kPremultiplied, 0xFF000000u, teal, teal},
        {"premultiplied past its alpha", AlphaForm::kPremultiplied, 0x7F000000u | kWhite, kWhite,
         kWhite},
        {"premultiplied, no background", AlphaForm::kPremultiplied, 0x7F000000u | half,
         std::nullopt, half},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Colour pixel = c.pixel;
        SettleTransparency(c.form, c.background, &pixel, 1);
        EXPECT_EQ(testing::ColourText(pixel), testing::ColourText(c.expected));
    }
}

class TransparencyLoadTest : public ::testing::Test {
  protected:
    void TearDown() override { SetLoadBackground(std::nullopt); }
    // Loads a file that must load, keeping the result in loaded_.
    std::vector<Colour> Load(const std::vector<uint8_t>& file) {
        loaded_ = testing::LoadBytes(file);
        EXPECT_TRUE(loaded_) << loaded_.reason();
        return testing::PixelsOf(loaded_).pixels;
    }
    Result<Picture> loaded_ = Picture{};
    testing::TempDir dir_;
};

TEST_F(TransparencyLoadTest, PngAlphaAndTransparencyChunksMeetTheBackground) {
    // RGBA: opaque red, transparent green, half-transparent blue.
    testing::PngSpec rgba;
    rgba.width = 3;
    rgba.colour_type = 6;
    rgba.rows = {{255, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 128}};
    // A palette whose second entry is transparent.
    testing::PngSpec palette;
    palette.width = 2;
    palette.colour_type = 3;
    palette.palette = {MakeColour(10, 20, 30), MakeColour(40, 50, 60)};
    palette.palette_alpha = {255, 0};
    palette.rows = {{0, 1}};
    const std::vector<uint8_t> rgbaFile = testing::EncodePng(rgba);
    const std::vector<uint8_t> paletteFile = testing::EncodePng(palette);

    // As before: the stored colours, whatever their alpha, at the depth of the colour type.
    EXPECT_EQ(Load(rgbaFile), (std::vector<Colour>{MakeColour(255, 0, 0), MakeColour(0, 255, 0),
                                                   MakeColour(0, 0, 255)}));
    EXPECT_EQ(loaded_->depth, 32);
    EXPECT_EQ(Load(paletteFile),
              (std::vector<Colour>{MakeColour(10, 20, 30), MakeColour(40, 50, 60)}));
    EXPECT_EQ(loaded_->depth, 24);

    SetLoadBackground(kWhite);
    EXPECT_EQ(Load(rgbaFile),
              (std::vector<Colour>{MakeColour(255, 0, 0), kWhite, MakeColour(127, 127, 255)}));
    EXPECT_EQ(Load(paletteFile), (std::vector<Colour>{MakeColour(10, 20, 30), kWhite}));
    // Rows a damaged file never reached stay black on any background. The colours are
    // noise, so that half of the file holds about half of the rows.
    std::vector<uint8_t> cut = testing::EncodePng([] {
        testing::PngSpec tall;
        tall.width = 64;
        tall.height = 64;
        tall.colour_type = 6;
        uint32_t noise = 1;
        for (int y = 0; y < 64; ++y) {
            std::vector<uint8_t> row;
            for (int x = 0; x < 64; ++x) {
                noise = noise * 1103515245u + 12345u;
                row.insert(row.end(), {uint8_t(noise >> 24), uint8_t(noise >> 16), 99, 0});
            }
            tall.rows.push_back(row);
        }
        return tall;
    }());
    cut.resize(cut.size() / 2);
    const std::vector<Colour> pixels = Load(cut);
    ASSERT_EQ(pixels.size(), 64u * 64u);
    EXPECT_EQ(pixels.front(), kWhite);
    EXPECT_EQ(pixels.back(), Colour{0});
}

// Unassociated alpha keeps the stored colour, as PNG and WebP do, in every layout the reader
// takes apart; associated alpha is taken as the file holds it, multiplied in. Laid on a
// background, both give the same picture.
TEST_F(TransparencyLoadTest, TiffAlphaKeepsTheStoredColourAndMeetsTheBackground) {
    // Opaque red, a fully transparent and a quarter-opaque green, stored straight...
    const std::vector<uint16_t> straight = {255, 0, 0, 255, 0, 255, 0, 0, 0, 200, 0, 64};
    // ...and multiplied by the alpha.
    const std::vector<uint16_t> associated = {255, 0, 0, 255, 0, 0, 0, 0, 0, 50, 0, 64};
    std::vector<uint16_t> wide;
    for (const uint16_t v : straight) wide.push_back(static_cast<uint16_t>(v * 257));
    const Colour red = MakeColour(255, 0, 0);
    const Colour blue = MakeColour(0, 0, 255);
    const std::vector<Colour> stored = {red, MakeColour(0, 255, 0), MakeColour(0, 200, 0)};
    const std::vector<Colour> on_blue = {red, blue, MakeColour(0, 50, 191)};
    const struct {
        const char* name;
        testing::TiffSpec spec;
        std::vector<Colour> plain;  // without a background
        std::vector<Colour> laid;   // laid on blue
    } cases[] = {
        {"unassociated", {.width = 3, .samples = 4, .values = straight}, stored, on_blue},
        {"unassociated, 16 bits",
         {.width = 3, .samples = 4, .bits = 16, .values = wide},
         stored,
         on_blue},
        {"unassociated, in planes",
         {.width = 3, .samples = 4, .planes = true, .values = straight},
         stored,
         on_blue},
        {"unassociated, in planes of 16 bits",
         {.width = 3, .samples = 4, .bits = 16, .planes = true, .values = wide},
         stored,
         on_blue},
        {"unassociated, in tiles",
         {.width = 3, .samples = 4, .tile_width = 16, .tile_height = 16, .values = straight},
         stored,
         on_blue},
        {"associated",
         {.width = 3, .samples = 4, .alpha = 1, .values = associated},
         {red, 0, MakeColour(0, 50, 0)},
         on_blue},
        {"grey, unassociated",
         {.width = 3, .samples = 2, .values = {200, 255, 100, 0, 40, 64}},
         {MakeColour(200, 200, 200), MakeColour(100, 100, 100), MakeColour(40, 40, 40)},
         {MakeColour(200, 200, 200), blue, MakeColour(10, 10, 201)}},
    };
    const std::string path = (dir_ / "alpha.tif").string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::WriteTiff(path, c.spec);
        for (const bool laid : {false, true}) {
            SetLoadBackground(laid ? std::optional<Colour>(blue) : std::nullopt);
            const Result<Picture> loaded = LoadPicture(path);
            ASSERT_TRUE(loaded) << loaded.reason();
            EXPECT_EQ(testing::PixelsOf(loaded).pixels, laid ? c.laid : c.plain);
        }
    }
}

}  // namespace
}  // namespace glyphcast
