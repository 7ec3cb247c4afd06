/*
 * Encodes PNG, JPEG and TIFF pictures on the spot, loads them and compares the decoded pixels,
 * depth and error text with what went in. Samples come from small generators, pass through the
 * encoders as bytes (TIFF by way of a file in a temporary folder) and come back through the
 * fixture's Load, which leaves its result in loaded_ for later checks. PNG and TIFF must return
 * the exact colours, while JPEG gets a tolerance around its source. Cut or patched files must
 * either load in part or fail with a stated reason.
 */
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <gtest/gtest.h>
#include <cstdlib>

#include "codec_fixtures.h"
#include "image_test_support.h"

namespace glyphcast {
namespace {

using testing::Pixels;

constexpr Colour kRed = MakeColour(255, 0, 0);

// The largest difference in any one channel, so a bound on it holds for red, green and blue alike:
// (10, 20, 30) and (12, 20, 25) are 5 apart. The casts to int let a difference go below zero
// before abs sees it.
int Distance(Colour a, Colour b) {
    const int dr = std::abs(static_cast<int>(RedOf(a)) - static_cast<int>(RedOf(b)));
    const int dg = std::abs(static_cast<int>(GreenOf(a)) - static_cast<int>(GreenOf(b)));
    const int db = std::abs(static_cast<int>(BlueOf(a)) - static_cast<int>(BlueOf(b)));
    return std::max({dr, dg, db});
}

// A smooth gradient in which every pixel differs, as 8-bit RGB samples.
std::vector<uint8_t> Gradient(int width, int height) {
    std::vector<uint8_t> rgb;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Scaled so that the first column is 0 and the last 255: a width of 7 gives 0, 42, 85,
            // 127, 170, 212, 255. The max keeps a picture one pixel wide from dividing by zero.
            rgb.push_back(static_cast<uint8_t>(x * 255 / std::max(1, width - 1)));
            rgb.push_back(static_cast<uint8_t>(y * 255 / std::max(1, height - 1)));
            rgb.push_back(static_cast<uint8_t>((x + y) * 255 / std::max(1, width + height - 2)));
        }
    }
    return rgb;
}

std::vector<Colour> Colours(const std::vector<uint8_t>& rgb) {
    std::vector<Colour> out;
    // Takes whole triplets only; one or two bytes left over at the end are dropped.
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        out.push_back(MakeColour(rgb[i], rgb[i + 1], rgb[i + 2]));
    return out;
}

std::vector<std::vector<uint8_t>> Rows(const std::vector<uint8_t>& samples, size_t stride) {
    std::vector<std::vector<uint8_t>> rows;
    // The stride must be above zero and divide the sample count, as each row is copied by
    // iterators without a check at the end: 105 bytes at a stride of 21 give the 5 rows of a 7 x 5
    // RGB picture.
    for (size_t i = 0; i < samples.size(); i += stride)
        rows.emplace_back(samples.begin() + long(i), samples.begin() + long(i + stride));
    return rows;
}

class CodecTest : public ::testing::Test {
  protected:
    // Loads a file that must load, keeping the result in loaded_.
    Pixels Load(const std::vector<uint8_t>& file) {
        loaded_ = testing::LoadBytes(file);
        // EXPECT rather than ASSERT, because gtest's fatal assertions can only return from a
        // function that yields void.
        EXPECT_TRUE(loaded_) << loaded_.reason();
        return testing::PixelsOf(loaded_);
    }
    // Replaced by every Load, so a check of its depth or reason must come before the next one.
    Result<Picture> loaded_ = Picture{};
    testing::TempDir dir_;
};

TEST_F(CodecTest, PngTransformsGiveStoredColoursAtTheRightDepth) {
    const std::vector<uint8_t> odd = Gradient(7, 5);
    const struct {
        const char* name;
        testing::PngSpec spec;
        // 32 for the files with an alpha channel of their own. Transparency declared beside the
        // pixels, for a palette, a grey level or one RGB colour, leaves the picture at 24.
        int depth;
        // The colours top row first, alpha left out. Grey levels of fewer than 8 bits are
        // stretched to the full range: the 2-bit row 00 01 10 11 becomes 0, 85, 170, 255, each
        // level times 85.
        std::vector<Colour> expected;
    } cases[] = {
        {"RGBA keeps the colour of transparent pixels",
         {.width = 3,
          .colour_type = PNG_COLOR_TYPE_RGBA,
          .rows = {{10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255}}},
         32,
         {MakeColour(10, 20, 30), MakeColour(40, 50, 60), MakeColour(70, 80, 90)}},
        {"RGB, odd width", {.width = 7, .height = 5, .rows = Rows(odd, 21)}, 24, Colours(odd)},
        {"RGB, interlaced",
         {.width = 7, .height = 5, .interlaced = true, .rows = Rows(odd, 21)},
         24,
         Colours(odd)},
        {"RGB with a transparent colour stays 24 bits",
         {.width = 2, .rows = {{0, 0, 0, 9, 8, 7}}, .transparent_rgb = true},
         24,
         {0, MakeColour(9, 8, 7)}},
        {"RGB 16 bits keeps the high bytes",
         {.colour_type = PNG_COLOR_TYPE_RGB,
          .bit_depth = 16,
          .rows = {{0x12, 0xFF, 0x34, 0x00, 0xAB, 0xCD}}},
         24,
         {MakeColour(0x12, 0x34, 0xAB)}},
        {"RGBA 16 bits",
         {.colour_type = PNG_COLOR_TYPE_RGBA, .bit_depth = 16, .rows = {{1, 2, 3, 4, 5, 6, 0, 0}}},
         32,
         {MakeColour(1, 3, 5)}},
        {"grey",
         {.width = 2, .colour_type = PNG_COLOR_TYPE_GRAY, .rows = {{0, 200}}},
         24,
         {0, MakeColour(200, 200, 200)}},
        {"grey 2 bits expanded",
         {.width = 4, .colour_type = PNG_COLOR_TYPE_GRAY, .bit_depth = 2, .rows = {{0b00011011}}},
         24,
         {0, MakeColour(85, 85, 85), MakeColour(170, 170, 170), MakeColour(255, 255, 255)}},
        {"grey 1 bit, interlaced",
         {.width = 3,
          .height = 3,
          .colour_type = PNG_COLOR_TYPE_GRAY,
          .bit_depth = 1,
          .interlaced = true,
          .rows = {{0b10100000}, {0b01000000}, {0b10100000}}},
         24,
         {0xFFFFFF, 0, 0xFFFFFF, 0, 0xFFFFFF, 0, 0xFFFFFF, 0, 0xFFFFFF}},
        {"grey 4 bits with a transparent level stays 24 bits",
         {.width = 2,
          .colour_type = PNG_COLOR_TYPE_GRAY,
          .bit_depth = 4,
          .rows = {{0x0F}},
          .transparent_grey = 15},
         24,
         {0, 0xFFFFFF}},
        {"grey with alpha",
         {.width = 2, .colour_type = PNG_COLOR_TYPE_GRAY_ALPHA, .rows = {{100, 0, 200, 255}}},
         32,
         {MakeColour(100, 100, 100), MakeColour(200, 200, 200)}},
        {"palette with transparency stripped",
         {.width = 2,
          .colour_type = PNG_COLOR_TYPE_PALETTE,
          .rows = {{0, 1}},
          .palette = {kRed, MakeColour(1, 2, 3)},
          .palette_alpha = {0, 255}},
         24,
         {kRed, MakeColour(1, 2, 3)}},
        {"palette 4 bits, odd width",
         {.width = 3,
          .colour_type = PNG_COLOR_TYPE_PALETTE,
          .bit_depth = 4,
          .rows = {{0x01, 0x20}},
          .palette = {kRed, MakeColour(4, 5, 6), MakeColour(7, 8, 9)}},
         24,
         {kRed, MakeColour(4, 5, 6), MakeColour(7, 8, 9)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Sizes and bit depth omitted from a case come from PngSpec's defaults, so a case that
        // sets only its type and row is one pixel of 8-bit samples.
        const Pixels p = Load(testing::EncodePng(c.spec));
        EXPECT_EQ(loaded_->depth, c.depth);
        EXPECT_EQ(p.width, c.spec.width);
        EXPECT_EQ(p.height, c.spec.height);
        EXPECT_EQ(p.pixels, c.expected);
    }
}

TEST_F(CodecTest, DamagedPngFiles) {
    // Noise compresses badly, so the image data spans two chunks; the cut falls in the
    // second, after the first has delivered the top rows.
    std::vector<uint8_t> noise(64 * 64 * 3);
    uint32_t seed = 12345;
    for (uint8_t& b : noise) {
        // A fixed seed and unsigned arithmetic that wraps at 32 bits give the same file on every
        // run. The top byte is used because the low bits of such a generator repeat after short
        // periods.
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    std::vector<uint8_t> cut =
        testing::EncodePng({.width = 64, .height = 64, .rows = Rows(noise, 64 * 3)});
    // Drops the end chunk and the last of the compressed rows. A row is 193 bytes with its filter
    // byte, so about five rows of this nearly incompressible noise are lost.
    cut.resize(cut.size() - 1000);
    const Pixels p = Load(cut);
    ASSERT_EQ(p.width, 64);
    ASSERT_EQ(p.height, 64);
    EXPECT_EQ(p.At(0, 0), MakeColour(noise[0], noise[1], noise[2]));
    // Rows that were never delivered must read as black, not as leftover memory.
    for (int x = 0; x < 64; ++x) EXPECT_EQ(p.At(x, 63), 0u) << x;

    std::vector<uint8_t> bad_crc = testing::EncodePng({.rows = {{1, 2, 3}}});
    // The signature takes 8 bytes, the chunk's length and type 4 each and its data 13, so the CRC
    // fills bytes 29 to 32. Flipping bits in byte 29 leaves the header's own fields valid, and the
    // checksum alone is the reason to refuse.
    bad_crc[29] ^= 0xFF;  // the last byte of the header chunk's CRC
    const Result<Picture> bad_crc_load = testing::LoadBytes(bad_crc);
    EXPECT_FALSE(bad_crc_load);
    EXPECT_EQ(bad_crc_load.reason(), "damaged PNG file: IHDR: CRC error");

    // At one bit a pixel 40000 pixels need just 5000 bytes, so this is a sound file whose width
    // alone breaks the limit.
    std::vector<uint8_t> wide = testing::EncodePng({.width = 40000,
                                                    .colour_type = PNG_COLOR_TYPE_GRAY,
                                                    .bit_depth = 1,
                                                    .rows = {std::vector<uint8_t>(5000)}});
    const Result<Picture> wide_load = testing::LoadBytes(wide);
    EXPECT_FALSE(wide_load);
    EXPECT_EQ(wide_load.reason(), "picture too large: 40000 x 1 pixels, at most 32767 per side");

    // "BM" and then a whole valid PNG file: a bitmap file or nothing.
    std::vector<uint8_t> bm = {'B', 'M'};
    const std::vector<uint8_t> png = testing::EncodePng({.rows = {{1, 2, 3}}});
    bm.insert(bm.end(), png.begin(), png.end());
    const Result<Picture> bm_load = testing::LoadBytes(bm);
    EXPECT_FALSE(bm_load);
    // A failed result can still be dereferenced, and the picture it then gives must be empty.
    EXPECT_FALSE(*bm_load);
}

// libjpeg's own decode with the slow integer DCT, as RGB samples: what ours must equal.
std::vector<Colour> ReferenceJpegDecode(const std::vector<uint8_t>& file) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr error{};
    // The standard handler ends the process on a fatal error, so this function is for files that
    // decode. The struct it fills has to outlive cinfo, which keeps a pointer to it.
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), file.size());
    jpeg_read_header(&cinfo, TRUE);
    // These settings belong between the two calls: jpeg_read_header fills in defaults that would
    // overwrite earlier choices, and jpeg_start_decompress fixes the output format. Asking for RGB
    // also turns a grey file into three equal channels.
    cinfo.out_color_space = JCS_RGB;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    std::vector<uint8_t> row(cinfo.output_width * 3);
    std::vector<Colour> out;
    while (cinfo.output_scanline < cinfo.output_height) {
        // libjpeg expects an array of row pointers; the address of one pointer serves as an array
        // of one row.
        JSAMPROW p = row.data();
        jpeg_read_scanlines(&cinfo, &p, 1);
        for (size_t i = 0; i < row.size(); i += 3)
            out.push_back(MakeColour(row[i], row[i + 1], row[i + 2]));
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

TEST_F(CodecTest, JpegDecodesAsLibjpegDoesWithGreyTurnedToRgb) {
    // Neither side is a multiple of 8, so the blocks at the right and bottom edges are only partly
    // filled and the decoder has to crop them.
    const std::vector<uint8_t> rgb = Gradient(37, 19);
    std::vector<uint8_t> grey;
    // The red channel doubles as the grey picture, so its levels rise from left to right.
    for (size_t i = 0; i < rgb.size(); i += 3) grey.push_back(rgb[i]);
    const struct {
        const char* name;
        testing::JpegSpec spec;
    } cases[] = {
        {"RGB, odd size", {.width = 37, .height = 19, .samples = rgb}},
        {"grey", {.width = 37, .height = 19, .components = 1, .samples = grey}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> file = testing::EncodeJpeg(c.spec);
        const Pixels p = Load(file);
        EXPECT_EQ(loaded_->depth, 24);
        // The same file decoded by the library must match exactly. The comparison with the source
        // below is looser, but it would catch a mistake that both decodes share, such as swapped
        // channels.
        EXPECT_EQ(p.pixels, ReferenceJpegDecode(file));
        for (size_t i = 0; i < p.pixels.size(); ++i) {
            const Colour want = c.spec.components == 1
                                    ? MakeColour(grey[i], grey[i], grey[i])
                                    : MakeColour(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
            ASSERT_LE(Distance(p.pixels[i], want), 24) << "pixel " << i;
            if (c.spec.components == 1) {
                ASSERT_EQ(RedOf(p.pixels[i]), GreenOf(p.pixels[i]));
                ASSERT_EQ(RedOf(p.pixels[i]), BlueOf(p.pixels[i]));
            }
        }
    }
}

TEST_F(CodecTest, JpegInCmykAndYcckBecomesRgb) {
    // Left half red, right half blue, as ink amounts C, M, Y, K.
    const uint8_t red[4] = {0, 255, 255, 0};
    const uint8_t blue[4] = {255, 255, 0, 0};
    const struct {
        const char* name;
        int stored_space;
        bool adobe;  // Adobe's files store every ink amount inverted
    } cases[] = {{"Adobe CMYK", JCS_CMYK, true},
                 {"Adobe YCCK", JCS_YCCK, true},
                 {"plain CMYK", JCS_CMYK, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> samples;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                for (int k = 0; k < 4; ++k) {
                    const uint8_t v = (x < 8 ? red : blue)[k];
                    // With the Adobe marker, red goes in as 255, 0, 0, 255 and must still come out
                    // red. A decoder that inverts every file, or none, fails one of the cases.
                    samples.push_back(c.adobe ? static_cast<uint8_t>(255 - v) : v);
                }
            }
        }
        const Pixels p = Load(testing::EncodeJpeg({.width = 16,
                                                   .height = 16,
                                                   .components = 4,
                                                   .stored_space = c.stored_space,
                                                   .adobe_marker = c.adobe,
                                                   .samples = samples}));
        EXPECT_EQ(loaded_->depth, 24);
        // Both points lie at least four columns from the border at x = 8, where compression may
        // blend the two colours.
        EXPECT_LE(Distance(p.At(3, 8), kRed), 12) << testing::ColourText(p.At(3, 8));
        EXPECT_LE(Distance(p.At(12, 8), MakeColour(0, 0, 255)), 12)
            << testing::ColourText(p.At(12, 8));
    }
}

TEST_F(CodecTest, DamagedJpegFiles) {
    const std::vector<uint8_t> rgb = Gradient(64, 64);
    std::vector<uint8_t> cut = testing::EncodeJpeg({.width = 64, .height = 64, .samples = rgb});
    // The size is stored near the front and survives the cut. Only the first pixel is compared,
    // since rows after the cut have no expected colour.
    cut.resize(cut.size() / 2);
    const Pixels p = Load(cut);
    EXPECT_EQ(p.width, 64);
    EXPECT_EQ(p.height, 64);
    EXPECT_LE(Distance(p.At(0, 0), MakeColour(rgb[0], rgb[1], rgb[2])), 24);

    // The frame header's width, patched to 40000.
    std::vector<uint8_t> wide =
        testing::EncodeJpeg({.width = 16, .height = 16, .samples = Gradient(16, 16)});
    for (size_t i = 0; i + 8 < wide.size(); ++i) {
        // FF C0 starts a baseline frame header. Two bytes of length, one of precision and two of
        // height follow, so the width is at offsets 7 and 8, high byte first: 40000 is 9C 40. The
        // loop's bound keeps both writes inside the file.
        if (wide[i] == 0xFF && wide[i + 1] == 0xC0) {
            wide[i + 7] = 40000 >> 8;
            wide[i + 8] = 40000 & 0xFF;
            break;
        }
    }
    const Result<Picture> wide_load = testing::LoadBytes(wide);
    EXPECT_FALSE(wide_load);
    EXPECT_EQ(wide_load.reason(), "picture too large: 40000 x 16 pixels, at most 32767 per side");

    // A start marker followed by bytes that form no segment.
    const std::vector<uint8_t> garbage = {0xFF, 0xD8, 0x12, 0x34, 0x56, 0x78, 0x9A};
    const Result<Picture> garbage_load = testing::LoadBytes(garbage);
    EXPECT_FALSE(garbage_load);
    EXPECT_FALSE(*garbage_load);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the rest of the message free.
    EXPECT_EQ(garbage_load.reason().rfind("unsupported JPEG file: ", 0), 0u)
        << garbage_load.reason();
}

// Sets the value of the Compression tag in a little-endian TIFF file's first directory.
void PatchCompression(std::vector<uint8_t>& file, uint16_t value) {
    auto u16 = [&](size_t at) { return static_cast<uint32_t>(file[at] | file[at + 1] << 8); };
    // Bytes 4 to 7 of the file header give the position of the first directory.
    const size_t ifd = u16(4) | u16(6) << 16;
    for (size_t i = 0; i < u16(ifd); ++i) {
        // A directory is a 2-byte count followed by 12-byte entries: tag at 0, type at 2, count at
        // 4, value at 8.
        const size_t entry = ifd + 2 + 12 * i;
        if (u16(entry) == TIFFTAG_COMPRESSION) {
            // A 16-bit value sits in the first two bytes of the value field, low byte first, so 6
            // is written as 06 00.
            file[entry + 8] = static_cast<uint8_t>(value & 0xFF);
            file[entry + 9] = static_cast<uint8_t>(value >> 8);
        }
    }
}

// Points entry `strip` of StripOffsets (an array of 32-bit offsets) at `offset`.
void PatchStripOffset(std::vector<uint8_t>& file, uint32_t strip, uint32_t offset) {
    auto u16 = [&](size_t at) { return static_cast<uint32_t>(file[at] | file[at + 1] << 8); };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    const size_t ifd = u32(4);
    for (size_t i = 0; i < u16(ifd); ++i) {
        const size_t entry = ifd + 2 + 12 * i;
        // The entry's count must exceed `strip`, or the write would land beyond the array.
        if (u16(entry) == TIFFTAG_STRIPOFFSETS && u16(entry + 2) == TIFF_LONG &&
            u32(entry + 4) > strip) {
            // With several strips the value field holds the array's position, not an offset
            // itself, so the file needs at least two. Strip 20 is then 80 bytes into the array.
            const size_t at = u32(entry + 8) + 4 * size_t{strip};
            for (int k = 0; k < 4; ++k) {
                file[at + size_t(k)] = static_cast<uint8_t>(offset >> (8 * k));
            }
        }
    }
}

TEST_F(CodecTest, TiffFilesAreReadThroughTheRgbaReader) {
    const std::vector<uint8_t> rgb = Gradient(5, 3);
    const std::vector<uint8_t> grey = {0, 50, 100, 150, 200, 255};
    testing::WriteTiff(dir_ / "rgb.tif", 5, 3, 3, rgb);
    testing::WriteTiff(dir_ / "grey.tif", 3, 2, 1, grey);
    Pixels p = Load(testing::ReadFile(dir_ / "rgb.tif"));
    // A TIFF loads at 32 bits even when it stores three samples and no alpha.
    EXPECT_EQ(loaded_->depth, 32);
    EXPECT_EQ(p.pixels, Colours(rgb));
    const Result<Picture> grey_load = LoadPicture((dir_ / "grey.tif").string());
    ASSERT_TRUE(grey_load) << grey_load.reason();
    p = testing::PixelsOf(grey_load);
    ASSERT_EQ(p.pixels.size(), 6u);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(p.pixels[i], MakeColour(grey[i], grey[i], grey[i]));

    // One strip (one row here) lying past the end of the file: it stays black, and the
    // strips after it still decode.
    const std::vector<Colour> gradient = Colours(Gradient(40, 40));
    testing::WriteTiff(dir_ / "big.tif", 40, 40, 3, Gradient(40, 40));
    std::vector<uint8_t> big = testing::ReadFile(dir_ / "big.tif");
    // WriteTiff puts one row in each strip by default, so strip 20 is row 20.
    PatchStripOffset(big, 20, 0x7FFFFF00u);
    p = Load(big);
    ASSERT_EQ(p.width, 40);
    ASSERT_EQ(p.height, 40);
    for (int x = 0; x < 40; ++x) {
        // The row before the lost strip, the lost row and the last row: damage must stay within
        // its own strip.
        EXPECT_EQ(p.At(x, 19), gradient[size_t(19 * 40 + x)]) << x;
        EXPECT_EQ(p.At(x, 20), 0u) << x;
        EXPECT_EQ(p.At(x, 39), gradient[size_t(39 * 40 + x)]) << x;
    }
}

TEST_F(CodecTest, TiffWithOldStyleCompressionIsRefused) {
    testing::WriteTiff(dir_ / "deflate.tif", 4, 4, 3, Gradient(4, 4), COMPRESSION_DEFLATE);
    const std::vector<uint8_t> deflate = testing::ReadFile(dir_ / "deflate.tif");
    testing::WriteTiff(dir_ / "plain.tif", 4, 4, 3, Gradient(4, 4));
    std::vector<uint8_t> old_jpeg = testing::ReadFile(dir_ / "plain.tif");
    // Only the tag changes and the pixel data stays uncompressed, so the refusal has to come from
    // the tag's value, before any decoding.
    PatchCompression(old_jpeg, COMPRESSION_OJPEG);
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        const char* reason;
    } cases[] = {
        {"old-style Deflate", deflate, "unsupported TIFF file: old-style compression 32946"},
        {"old-style JPEG", old_jpeg, "unsupported TIFF file: old-style compression 6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<Picture> refused = testing::LoadBytes(c.file);
        EXPECT_FALSE(refused);
        EXPECT_FALSE(*refused);
        EXPECT_EQ(refused.reason(), c.reason);
    }
}

}  // namespace
}  // namespace glyphcast
