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
    void TearDown() override {
        SetLoadBackground(std::nullopt);
        FreeSlot(kWorkImage);
    }
    static std::vector<Colour> Load(const std::vector<uint8_t>& file) {
        EXPECT_TRUE(testing::LoadBytes(kWorkImage, file)) << LastLoadError();
        return testing::SlotPicture(kWorkImage).pixels;
    }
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
    EXPECT_EQ(SlotDepth(kWorkImage), 32);
    EXPECT_EQ(Load(paletteFile),
              (std::vector<Colour>{MakeColour(10, 20, 30), MakeColour(40, 50, 60)}));
    EXPECT_EQ(SlotDepth(kWorkImage), 24);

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

TEST_F(TransparencyLoadTest, TiffAlphaMeetsTheBackground) {
    // Opaque red, then a fully transparent and a half-transparent green.
    const std::vector<uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 128};
    testing::WriteTiff(dir_ / "alpha.tif", 3, 1, 4, rgba);
    const std::string path = (dir_ / "alpha.tif").string();
    ASSERT_TRUE(LoadSlot(kWorkImage, path)) << LastLoadError();
    // The RGBA reader hands out colours multiplied by their alpha, as it always did.
    EXPECT_EQ(testing::SlotPicture(kWorkImage).pixels,
              (std::vector<Colour>{MakeColour(255, 0, 0), 0, MakeColour(0, 128, 0)}));
    SetLoadBackground(MakeColour(0, 0, 255));
    ASSERT_TRUE(LoadSlot(kWorkImage, path)) << LastLoadError();
    EXPECT_EQ(testing::SlotPicture(kWorkImage).pixels,
              (std::vector<Colour>{MakeColour(255, 0, 0), MakeColour(0, 0, 255),
                                   MakeColour(0, 128, 127)}));
}

}  // namespace
}  // namespace glyphcast
