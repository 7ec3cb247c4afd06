// GIF and WebP files written by giflib and libwebp, read back through the picture store.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "codec_fixtures.h"
#include "image/picture_buffer.h"
#include "image/transparency.h"
#include "image_test_support.h"

namespace glyphcast {
namespace {

constexpr Colour kRed = MakeColour(255, 0, 0);
constexpr Colour kGreen = MakeColour(0, 255, 0);
constexpr Colour kBlue = MakeColour(0, 0, 255);
constexpr Colour kWhite = MakeColour(255, 255, 255);
constexpr Colour kOdd = MakeColour(17, 130, 201);  // no channel at 0 or 255

class GifWebpTest : public ::testing::Test {
  protected:
    void TearDown() override { SetLoadBackground(std::nullopt); }
    // The loaded picture, or an empty one (and a failure) when the load fails; the result
    // stays in loaded_.
    testing::Pixels Load(const std::vector<uint8_t>& file) {
        loaded_ = testing::LoadBytes(file);
        EXPECT_TRUE(loaded_) << loaded_.reason();
        return testing::PixelsOf(loaded_);
    }
    static void ExpectRefused(const std::vector<uint8_t>& file, const std::string& reason) {
        const Result<Picture> refused = testing::LoadBytes(file);
        EXPECT_FALSE(refused);
        EXPECT_FALSE(*refused);
        EXPECT_EQ(refused.reason(), reason);
    }
    Result<Picture> loaded_ = Picture{};
};

testing::GifFrame Frame(int width, int height, std::vector<uint8_t> indices) {
    testing::GifFrame frame;
    frame.width = width;
    frame.height = height;
    frame.indices = std::move(indices);
    return frame;
}

testing::GifSpec Gif(int width, int height, std::vector<testing::GifFrame> frames) {
    testing::GifSpec spec;
    spec.width = width;
    spec.height = height;
    spec.palette = {kRed, kGreen, kBlue, kOdd};
    spec.frames = std::move(frames);
    return spec;
}

TEST_F(GifWebpTest, GifGivesItsFirstFrameInThePaletteColours) {
    const std::vector<Colour> pixels = {kRed, kGreen, kBlue, kOdd, kBlue, kRed};
    testing::GifSpec spec = Gif(3, 2, {Frame(3, 2, {0, 1, 2, 3, 2, 0})});
    EXPECT_EQ(Load(testing::EncodeGif(spec)).pixels, pixels);
    EXPECT_EQ(loaded_->depth, 24);

    // An animation: the later frames do not show.
    spec.frames.push_back(Frame(3, 2, {3, 3, 3, 3, 3, 3}));
    spec.frames.push_back(Frame(3, 2, {1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(Load(testing::EncodeGif(spec)).pixels, pixels);

    // Interlaced rows come in four passes and land in their own places.
    testing::GifFrame tall = Frame(1, 11, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2});
    tall.interlaced = true;
    const testing::Pixels p = Load(testing::EncodeGif(Gif(1, 11, {tall})));
    ASSERT_EQ(p.pixels.size(), 11u);
    const Colour order[] = {kRed, kGreen, kBlue, kOdd};
    for (int y = 0; y < 11; ++y) EXPECT_EQ(p.At(0, y), order[y % 4]) << "row " << y;
}

TEST_F(GifWebpTest, GifPalettesLocalGlobalMissingAndTooShort) {
    // A frame's own palette wins over the global one.
    testing::GifFrame local = Frame(2, 1, {0, 1});
    local.palette = {kOdd, kWhite};
    EXPECT_EQ(Load(testing::EncodeGif(Gif(2, 1, {local}))).pixels,
              (std::vector<Colour>{kOdd, kWhite}));
    // giflib writes neither of the next two; they are made by cutting the global palette of
    // a file with four colours: the byte after the screen size says its size, and its
    // entries follow the 13 bytes of header and screen descriptor.
    const std::vector<uint8_t> four = testing::EncodeGif(Gif(4, 1, {Frame(4, 1, {0, 1, 2, 3})}));
    ASSERT_EQ(four[10] & 0x87, 0x81) << "a global palette of four entries";
    // Two entries left: the indices past them are black.
    std::vector<uint8_t> two = four;
    two[10] = uint8_t(two[10] & ~0x07);
    two.erase(two.begin() + 13 + 6, two.begin() + 13 + 12);
    EXPECT_EQ(Load(two).pixels, (std::vector<Colour>{kRed, kGreen, Colour{0}, Colour{0}}));
    // No palette at all: the indices are grey levels.
    std::vector<uint8_t> bare = four;
    bare[10] = uint8_t(bare[10] & ~0x87);
    bare.erase(bare.begin() + 13, bare.begin() + 13 + 12);
    EXPECT_EQ(Load(bare).pixels, (std::vector<Colour>{0, MakeColour(1, 1, 1), MakeColour(2, 2, 2),
                                                      MakeColour(3, 3, 3)}));
}

TEST_F(GifWebpTest, GifTransparencyIsKeptAsStoredColourOrLaidOnTheBackground) {
    testing::GifFrame frame = Frame(3, 1, {0, 1, 2});
    frame.transparent = 1;
    const std::vector<uint8_t> file = testing::EncodeGif(Gif(3, 1, {frame}));
    EXPECT_EQ(Load(file).pixels, (std::vector<Colour>{kRed, kGreen, kBlue}));
    EXPECT_EQ(loaded_->depth, 32);
    SetLoadBackground(kOdd);
    EXPECT_EQ(Load(file).pixels, (std::vector<Colour>{kRed, kOdd, kBlue}));
}

TEST_F(GifWebpTest, GifFrameIsPlacedAndClippedOnTheScreen) {
    // A 2 x 1 frame at (1, 1) on a 4 x 3 screen: the rest is the background colour (index 3).
    testing::GifFrame inside = Frame(2, 1, {0, 2});
    inside.left = 1;
    inside.top = 1;
    testing::GifSpec spec = Gif(4, 3, {inside});
    spec.background = 3;
    testing::Pixels p = Load(testing::EncodeGif(spec));
    ASSERT_EQ(p.width, 4);
    ASSERT_EQ(p.height, 3);
    EXPECT_EQ(p.At(0, 0), kOdd);
    EXPECT_EQ(p.At(1, 1), kRed);
    EXPECT_EQ(p.At(2, 1), kBlue);
    EXPECT_EQ(p.At(3, 2), kOdd);
    // With a transparent colour in the frame the rest is transparent, as in a browser.
    spec.frames[0].transparent = 2;
    SetLoadBackground(kWhite);
    p = Load(testing::EncodeGif(spec));
    EXPECT_EQ(p.At(0, 0), kWhite);
    EXPECT_EQ(p.At(1, 1), kRed);
    EXPECT_EQ(p.At(2, 1), kWhite);
    SetLoadBackground(std::nullopt);
    // A frame reaching past the screen is cut at its edges.
    testing::GifFrame wide = Frame(4, 3, {0, 1, 2, 3, 1, 2, 3, 0, 2, 3, 0, 1});
    wide.left = 1;
    wide.top = 1;
    spec = Gif(3, 2, {wide});
    spec.background = 3;
    p = Load(testing::EncodeGif(spec));
    ASSERT_EQ(p.width, 3);
    ASSERT_EQ(p.height, 2);
    EXPECT_EQ(p.pixels, (std::vector<Colour>{kOdd, kOdd, kOdd, kOdd, kRed, kGreen}));
}

TEST_F(GifWebpTest, DamagedGifFiles) {
    // Noise in 256 bright colours, so that the data fills many sub-blocks of 255 bytes.
    testing::GifSpec spec = Gif(64, 64, {});
    spec.palette.clear();
    for (uint32_t i = 0; i < 256; ++i)
        spec.palette.push_back(MakeColour(128 + i / 2, 200, 255 - i / 2));
    std::vector<uint8_t> pixels(64 * 64);
    uint32_t noise = 1;
    for (uint8_t& index : pixels) {
        noise = noise * 1103515245u + 12345u;
        index = uint8_t(noise >> 24);
    }
    spec.frames = {Frame(64, 64, pixels)};
    const std::vector<uint8_t> good = testing::EncodeGif(spec);
    // Cut in its pixel data: the rows decoded stay, the others are black. (giflib reads the
    // data in sub-blocks and drops the one the cut falls in.)
    const std::vector<uint8_t> cut(good.begin(), good.begin() + long(good.size() / 2));
    const testing::Pixels p = Load(cut);
    ASSERT_EQ(p.pixels.size(), 64u * 64u);
    EXPECT_NE(p.At(0, 0), Colour{0});
    EXPECT_EQ(p.At(63, 63), Colour{0});
    // A frame beside the screen's background, cut in its pixel data: the background stays
    // all round, the frame's rows not reached are black.
    testing::GifSpec framed = spec;
    framed.width = 80;
    framed.height = 80;
    framed.background = 0;
    framed.frames[0].left = 8;
    framed.frames[0].top = 8;
    const std::vector<uint8_t> whole = testing::EncodeGif(framed);
    const testing::Pixels q =
        Load(std::vector<uint8_t>(whole.begin(), whole.begin() + long(whole.size() / 2)));
    ASSERT_EQ(q.pixels.size(), 80u * 80u);
    const Colour background = framed.palette[0];
    for (auto [x, y] : {std::pair{0, 0}, {79, 79}, {0, 70}, {79, 70}, {40, 75}}) {
        EXPECT_EQ(q.At(x, y), background) << x << "," << y;
    }
    EXPECT_EQ(q.At(8, 8), framed.palette[pixels[0]]);
    EXPECT_EQ(q.At(71, 71), Colour{0});
    // No frame at all: the header, the palette and the trailer.
    const std::vector<uint8_t> empty = testing::EncodeGif(Gif(4, 4, {}));
    ExpectRefused(empty, "damaged GIF file: no picture in it");
    ExpectRefused(std::vector<uint8_t>(good.begin(), good.begin() + 9),
                  "damaged GIF file: no screen descriptor detected");
    // Screen sizes the picture store cannot hold.
    std::vector<uint8_t> zero = good;
    zero[6] = zero[7] = 0;
    ExpectRefused(zero, "picture has no pixels: 0 x 64");
    std::vector<uint8_t> huge = good;
    huge[6] = huge[7] = huge[8] = huge[9] = 0xFF;
    ExpectRefused(huge, "picture too large: 65535 x 65535 pixels, at most 32767 per side");
}

// A frame larger than its screen is decoded only up to its last line that shows, stored row
// after row or interlaced; one that would need more pixels decoded than the pixel budget
// allows to reach that line is refused.
TEST_F(GifWebpTest, GifFrameLinesBelowTheScreenAreNotDecoded) {
    std::vector<uint8_t> indices(8 * 40);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>(i / 8 % 3);
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "row after row");
        testing::GifFrame frame = Frame(8, 40, indices);
        frame.interlaced = interlaced;
        const std::vector<uint8_t> file = testing::EncodeGif(Gif(8, 5, {frame}));
        const testing::Pixels p = Load(file);
        ASSERT_EQ(p.pixels.size(), 8u * 5u);
        const Colour stripes[] = {kRed, kGreen, kBlue};
        for (int y = 0; y < 5; ++y) EXPECT_EQ(p.At(3, y), stripes[y % 3]);
    }
    // The hostile file of tests/data/bad: a 60000 x 60000 interlaced frame on a 1 x 1 screen,
    // its LZW codes standing for 180 million pixels; one line of it shows.
    const std::vector<uint8_t> hostile =
        testing::ReadFile(std::filesystem::path(GLYPHCAST_TEST_DATA_DIR) / "bad" /
                          "gif-interlaced-frame-outside-1x1-screen.gif");
    const testing::Pixels one = Load(hostile);
    EXPECT_EQ(one.pixels, std::vector<Colour>{0});
    SetPixelBudget(59999);
    ExpectRefused(hostile,
                  "unsupported GIF file: its first frame (60000 x 60000) needs more pixels "
                  "decoded than the budget of 59999 to fill its screen");
    SetPixelBudget(kDefaultPixelBudget);
}

testing::WebpSpec Webp(int width, int height, std::vector<Colour> pixels) {
    testing::WebpSpec spec;
    spec.width = width;
    spec.height = height;
    spec.pixels = std::move(pixels);
    return spec;
}

TEST_F(GifWebpTest, WebpLosslessAndLossyAndWithAlpha) {
    const std::vector<Colour> pixels = {kRed, kGreen, kBlue, kOdd, kWhite, Colour{0}};
    testing::WebpSpec spec = Webp(3, 2, pixels);
    EXPECT_EQ(Load(testing::EncodeWebp(spec)).pixels, pixels);
    EXPECT_EQ(loaded_->depth, 24);

    // Lossy: the colours of a flat picture come back close.
    testing::WebpSpec lossy = Webp(16, 16, std::vector<Colour>(256, kOdd));
    lossy.lossless = false;
    for (Colour c : Load(testing::EncodeWebp(lossy)).pixels) {
        EXPECT_LE(std::abs(int(RedOf(c)) - 17) + std::abs(int(GreenOf(c)) - 130) +
                      std::abs(int(BlueOf(c)) - 201),
                  12)
            << testing::ColourText(c);
    }

    // Alpha: the stored colours, or laid on the background.
    spec.alpha = {255, 0, 128, 255, 0, 255};
    const std::vector<uint8_t> file = testing::EncodeWebp(spec);
    EXPECT_EQ(Load(file).pixels, pixels);
    EXPECT_EQ(loaded_->depth, 32);
    SetLoadBackground(kWhite);
    EXPECT_EQ(Load(file).pixels, (std::vector<Colour>{kRed, kWhite, MakeColour(127, 127, 255), kOdd,
                                                      kWhite, Colour{0}}));
}

// libwebp decodes a lossless frame whole into 32-bit pixels and a lossy frame's alpha whole
// into a plane of bytes (two while a compressed plane is decoded): a frame whose share of that
// goes over the decode memory limit is refused from its headers, naming what it needs; an
// opaque lossy frame needs only a few rows.
TEST_F(GifWebpTest, WebpNeedingMoreMemoryThanTheLimitIsRefusedFromItsHeaders) {
    constexpr int kSide = 40;
    const std::vector<Colour> pixels(kSide * kSide, kOdd);
    testing::WebpSpec lossless = Webp(kSide, kSide, pixels);
    testing::WebpSpec lossy = lossless;
    lossy.lossless = false;
    testing::WebpSpec lossy_alpha = lossy;
    lossy_alpha.alpha.assign(pixels.size(), 100);
    const struct {
        const char* name;
        const testing::WebpSpec& spec;
        uint64_t needs;  // bytes
        const char* what;
    } cases[] = {
        {"lossless", lossless, 4 * kSide * kSide, "lossless WebP file"},
        {"lossy with alpha", lossy_alpha, 5 * kSide * kSide, "WebP file with transparency"},
        {"lossy", lossy, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> file = testing::EncodeWebp(c.spec);
        SetDecodeMemoryLimit(c.needs);
        const Result<Picture> within = testing::LoadBytes(file);
        EXPECT_TRUE(within) << within.reason();
        if (c.needs == 0) continue;
        SetDecodeMemoryLimit(c.needs - 1);
        ExpectRefused(file, std::string(c.what) + " needs 1 MB to decode, more than the 1 MB " +
                                "limit" + kRaiseDecodeMemoryHint);
    }
    SetDecodeMemoryLimit(kDefaultDecodeMemory);
}

TEST_F(GifWebpTest, WebpAnimationGivesItsFirstFrameOnTheCanvas) {
    // The first frame, 2 x 2 at (2, 2) on a 6 x 4 canvas; the canvas around it is empty.
    testing::WebpFrame first{Webp(2, 2, {kRed, kGreen, kBlue, kOdd}), 2, 2};
    testing::WebpFrame second{Webp(6, 4, std::vector<Colour>(24, kWhite)), 0, 0};
    const std::vector<uint8_t> file = testing::EncodeWebpAnimation(6, 4, {first, second});
    testing::Pixels p = Load(file);
    ASSERT_EQ(p.width, 6);
    ASSERT_EQ(p.height, 4);
    EXPECT_EQ(loaded_->depth, 32);
    EXPECT_EQ(p.At(2, 2), kRed);
    EXPECT_EQ(p.At(3, 2), kGreen);
    EXPECT_EQ(p.At(2, 3), kBlue);
    EXPECT_EQ(p.At(3, 3), kOdd);
    EXPECT_EQ(p.At(0, 0), Colour{0});
    EXPECT_EQ(p.At(5, 3), Colour{0});
    SetLoadBackground(kBlue);
    p = Load(file);
    EXPECT_EQ(p.At(0, 0), kBlue);
    EXPECT_EQ(p.At(3, 2), kGreen);
}

TEST_F(GifWebpTest, WebpExifOrientationIsHonoured) {
    // Red over blue, stored 1 x 2; orientation 6 shows row 0 on the right.
    testing::WebpSpec spec = Webp(1, 2, {kRed, kBlue});
    spec.exif = testing::OrientationExif(6, true);
    const testing::Pixels p = Load(testing::EncodeWebp(spec));
    EXPECT_EQ(p.width, 2);
    EXPECT_EQ(p.height, 1);
    EXPECT_EQ(p.pixels, (std::vector<Colour>{kBlue, kRed}));
}

TEST_F(GifWebpTest, DamagedWebpFiles) {
    std::vector<Colour> pixels;
    for (int i = 0; i < 64 * 64; ++i) {
        pixels.push_back(MakeColour(uint32_t(100 + i * 37 % 150), uint32_t(100 + i * 11 % 150),
                                    uint32_t(100 + i * 5 % 150)));
    }
    for (bool lossless : {true, false}) {
        SCOPED_TRACE(lossless ? "lossless" : "lossy");
        testing::WebpSpec spec = Webp(64, 64, pixels);
        spec.lossless = lossless;
        const std::vector<uint8_t> good = testing::EncodeWebp(spec);
        // Cut in its pixel data: the rows decoded stay, the others are black.
        const testing::Pixels p =
            Load(std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() * 6 / 10)));
        ASSERT_EQ(p.pixels.size(), 64u * 64u);
        EXPECT_NE(p.At(0, 0), Colour{0});
        EXPECT_EQ(p.At(63, 63), Colour{0});
        // Cut in its header.
        ExpectRefused(std::vector<uint8_t>(good.begin(), good.begin() + 16), "damaged WebP file");
    }
}

}  // namespace
}  // namespace glyphcast
