/*
 * Builds bitmap files in memory, has them decoded and compares pixels, depth and refusal texts
 * with fixed expectations. A BmpSpec holds what a case varies, MakeBmp turns it into file bytes,
 * and Read hands those to ReadBitmapFile and copies the outcome into a Decoded. GoodCases supplies
 * the table for the exact-decoding test, and the refusal test keeps its own table of broken files.
 * The tests for cut files and for format choice go through testing::LoadBytes instead, since
 * damage notes and the order of decoders belong to the full loader.
 */
#include "image/bmp_reader.h"

#include <gtest/gtest.h>
#include <climits>

#include "image_test_support.h"

namespace glyphcast {
namespace {

using testing::ByteWriter;

constexpr Colour kRed = MakeColour(255, 0, 0);
constexpr Colour kGreen = MakeColour(0, 255, 0);
constexpr Colour kBlue = MakeColour(0, 0, 255);
constexpr Colour kBlack = 0;

// The parts of a bitmap file a test varies; MakeBmp lays them out as the format does.
struct BmpSpec {
    // Written into the header's size field as given. The value 12 selects the short layout with
    // 16-bit sides; with other values at least 40 bytes are written, so a size of 20 yields a
    // full-length header that merely claims to be 20 bytes.
    uint32_t header_size = 40;
    // Signed, as is the height, so that a case can ask for a negative value. MakeBmp stores the
    // bits unchanged; a negative height means that the rows are stored top first.
    int32_t width = 3;
    int32_t height = 2;
    uint32_t planes = 1;
    uint32_t bits = 24;
    uint32_t compression = 0;
    std::vector<Colour> palette = {};  // B, G, R (and a zero byte past the 12-byte header)
    std::vector<uint32_t> masks = {};  // inside headers above 40 bytes, else after the header
    std::vector<uint8_t> pixels = {};
};

// Writes what the spec says without checking that it makes sense, because the refusal cases need
// inconsistent files. The info block (header, masks, palette) is built first, as the file header
// in front of it must state where the pixels start.
std::vector<uint8_t> MakeBmp(const BmpSpec& s) {
    ByteWriter info;
    if (s.header_size == 12) {
        // 4 + 2 + 2 + 2 + 2 makes the 12 bytes. This form has no room for compression, masks or a
        // colour count, so those parts of the spec are dropped here.
        info.U32(12).U16(static_cast<uint32_t>(s.width)).U16(static_cast<uint32_t>(s.height));
        info.U16(s.planes).U16(s.bits);
    } else {
        info.U32(s.header_size).U32(static_cast<uint32_t>(s.width));
        info.U32(static_cast<uint32_t>(s.height)).U16(s.planes).U16(s.bits).U32(s.compression);
        info.U32(static_cast<uint32_t>(s.pixels.size())).U32(2835).U32(2835);
        info.U32(static_cast<uint32_t>(s.palette.size())).U32(0);
        // Masks start at byte 40 of the info block. With a 40-byte header they therefore follow
        // it; with a 56-byte header four masks take bytes 40 to 55 and fill it exactly.
        for (uint32_t m : s.masks) info.U32(m);
        // Longer headers are filled up with zeros, 84 of them for a 124-byte header without masks.
        // The test keeps the subtraction from wrapping around when more bytes than header_size are
        // already written.
        if (info.bytes.size() < s.header_size) info.Zeros(s.header_size - info.bytes.size());
    }
    for (Colour c : s.palette) {
        info.U8(BlueOf(c)).U8(GreenOf(c)).U8(RedOf(c));
        if (s.header_size != 12) info.U8(0);
    }
    // The file header takes 14 bytes. A plain 24-bit file starts its pixels at 14 + 40 = 54, and
    // with the 24 bytes of SixAs24Bits it is 78 bytes long.
    const auto offset = static_cast<uint32_t>(14 + info.bytes.size());
    ByteWriter file;
    file.U8('B').U8('M').U32(offset + static_cast<uint32_t>(s.pixels.size())).U32(0).U32(offset);
    file.Append(info.bytes).Append(s.pixels);
    return file.bytes;
}

// The 3 x 2 picture most cases encode, top row first.
const std::vector<Colour> kSix = {kRed,
                                  kGreen,
                                  kBlue,
                                  MakeColour(255, 255, 255),
                                  MakeColour(10, 20, 30),
                                  MakeColour(200, 100, 50)};

std::vector<uint8_t> Bgr(Colour c) {
    return {static_cast<uint8_t>(BlueOf(c)), static_cast<uint8_t>(GreenOf(c)),
            static_cast<uint8_t>(RedOf(c))};
}

// 24-bit rows of kSix, bottom row first, each padded to four bytes.
std::vector<uint8_t> SixAs24Bits() {
    ByteWriter w;
    // Picture rows count from the top but the file stores the bottom one first, hence row 1 before
    // row 0.
    for (int y : {1, 0}) {
        for (int x = 0; x < 3; ++x) w.Append(Bgr(kSix[static_cast<size_t>(y * 3 + x)]));
        // Three pixels of three bytes make 9, and rows end on a multiple of four, so 3 zeros bring
        // the row to 12.
        w.Zeros(3);
    }
    return w.bytes;
}

// What a decoding attempt left behind. On failure the picture stays empty, so a test must check ok
// before it indexes the pixels.
struct Decoded {
    bool ok = false;
    std::string reason;
    int depth = 0;
    testing::Pixels picture;
};

// Calls the bitmap reader directly, so a refusal carries this reader's own words and no other
// decoder gets a turn.
Decoded Read(const std::vector<uint8_t>& file) {
    PictureBuffer buffer;
    Decoded d;
    const Outcome o = ReadBitmapFile(file, buffer, d.depth);
    d.ok = o.ok();
    d.reason = o.reason();
    if (o) {
        const Raster r = buffer.View();
        d.picture.width = r.width;
        d.picture.height = r.height;
        // The pixels are copied because the buffer ends with this function. Taking width times
        // height of them as one run relies on rows that follow each other without a gap.
        d.picture.pixels.assign(r.pixels, r.pixels + size_t(r.width) * size_t(r.height));
    }
    return d;
}

struct GoodCase {
    const char* name;
    BmpSpec spec;
    // Expected results, not copies of the spec: the height is positive even for a top-down file,
    // and palette pictures are expected to report a depth of 32 whatever their bits per pixel.
    int width, height, depth;
    std::vector<Colour> expected;  // top row first
};

// Designated initialisers name just what differs from BmpSpec's defaults, so changing a default
// there changes many of these files at once.
std::vector<GoodCase> GoodCases() {
    std::vector<GoodCase> cases;
    cases.push_back({"24 bits bottom-up, odd width", {.pixels = SixAs24Bits()}, 3, 2, 24, kSix});
    {
        // The same rows in file order top-first: a negative height.
        ByteWriter w;
        for (int y : {0, 1}) {
            for (int x = 0; x < 3; ++x) w.Append(Bgr(kSix[static_cast<size_t>(y * 3 + x)]));
            w.Zeros(3);
        }
        cases.push_back({"24 bits top-down", {.height = -2, .pixels = w.bytes}, 3, 2, 24, kSix});
    }
    {
        // The last row's padding may be missing.
        std::vector<uint8_t> px = SixAs24Bits();
        // Drops the 3 zeros after the row stored last, which is the top row; its nine colour bytes
        // are still whole, so the picture must decode completely.
        px.resize(px.size() - 3);
        cases.push_back({"24 bits, last padding missing", {.pixels = px}, 3, 2, 24, kSix});
    }
    // Compression is 0 and the mask fields stay zero, so these files differ from the first case
    // just in header length. They show that the pixels are still found when the header grows.
    for (uint32_t header : {52u, 56u, 108u, 124u}) {
        static const char* names[] = {"52-byte header", "56-byte header", "108-byte header",
                                      "124-byte header"};
        const char* name = names[header == 52 ? 0 : header == 56 ? 1 : header == 108 ? 2 : 3];
        cases.push_back({name, {.header_size = header, .pixels = SixAs24Bits()}, 3, 2, 24, kSix});
    }
    {
        ByteWriter w;  // B, G, R and a filler that must be ignored
        for (int y : {1, 0}) {
            for (int x = 0; x < 3; ++x) w.Append(Bgr(kSix[size_t(y * 3 + x)])).U8(0xFF);
        }
        cases.push_back({"32 bits", {.bits = 32, .pixels = w.bytes}, 3, 2, 32, kSix});
    }
    {
        ByteWriter w;  // R, G, B, 0 in memory order, described by masks
        for (int y : {1, 0}) {
            for (int x = 0; x < 3; ++x) {
                const Colour c = kSix[size_t(y * 3 + x)];
                // Red comes first in memory, which makes it the low byte of the little-endian word
                // and matches the mask 0xFF. The fourth byte lies in none of the three masks and
                // must not affect the colour.
                w.U8(RedOf(c)).U8(GreenOf(c)).U8(BlueOf(c)).U8(0x55);
            }
        }
        cases.push_back(
            {"32 bits, bit fields in another order",
             {.bits = 32, .compression = 3, .masks = {0xFF, 0xFF00, 0xFF0000}, .pixels = w.bytes},
             3,
             2,
             32,
             kSix});
    }
    {
        // 10 bits per channel keep their top 8 bits.
        ByteWriter w;
        for (int y : {1, 0}) {
            for (int x = 0; x < 3; ++x) {
                const Colour c = kSix[size_t(y * 3 + x)];
                // Shifting by 22, 12 and 2 puts the eight colour bits at the top of each 10-bit
                // field. Red also gets its two low bits set: 200 is stored as 200 * 4 + 3 = 803,
                // and dropping those two bits must give 200 again.
                w.U32((RedOf(c) << 22 | 3u << 20) | (GreenOf(c) << 12) | (BlueOf(c) << 2));
            }
        }
        cases.push_back({"32 bits, 10-bit fields",
                         {.header_size = 56,
                          .bits = 32,
                          .compression = 3,
                          .masks = {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000},
                          .pixels = w.bytes},
                         3,
                         2,
                         32,
                         kSix});
    }
    {
        // 5-5-5 without masks: each field is moved up three bits, so 31 reads 248.
        const std::vector<Colour> want = {MakeColour(248, 0, 0), MakeColour(0, 248, 0),
                                          MakeColour(0, 0, 248), MakeColour(248, 248, 248),
                                          MakeColour(8, 16, 24), MakeColour(200, 96, 48)};
        ByteWriter w;
        for (int y : {1, 0}) {
            for (int x = 0; x < 3; ++x) {
                const Colour c = want[size_t(y * 3 + x)];
                // The colours in want are multiples of eight, so nothing is lost on the way in:
                // (200, 96, 48) becomes fields 25, 12 and 6. Bit 15 belongs to no field and is set
                // to show that it is ignored.
                w.U16((RedOf(c) >> 3) << 10 | (GreenOf(c) >> 3) << 5 | BlueOf(c) >> 3 | 0x8000);
            }
            // Three 16-bit pixels take 6 bytes, so 2 more complete the row.
            w.Zeros(2);
        }
        cases.push_back({"16 bits 5-5-5", {.bits = 16, .pixels = w.bytes}, 3, 2, 16, want});
    }
    {
        // Green has six bits here and moves in steps of 4, so full green reads 63 * 4 = 252 while
        // full red and blue read 31 * 8 = 248.
        const std::vector<Colour> want = {MakeColour(248, 0, 0), MakeColour(0, 252, 0),
                                          MakeColour(0, 0, 248), MakeColour(248, 252, 248),
                                          MakeColour(8, 4, 24),  MakeColour(200, 100, 48)};
        ByteWriter w;
        for (int y : {1, 0}) {
            for (int x = 0; x < 3; ++x) {
                const Colour c = want[size_t(y * 3 + x)];
                w.U16((RedOf(c) >> 3) << 11 | (GreenOf(c) >> 2) << 5 | BlueOf(c) >> 3);
            }
            w.Zeros(2);
        }
        cases.push_back(
            {"16 bits 5-6-5 bit fields",
             {.bits = 16, .compression = 3, .masks = {0xF800, 0x07E0, 0x001F}, .pixels = w.bytes},
             3,
             2,
             16,
             want});
    }
    // An index is one byte, so a row is three indices and one byte of padding. Indices 3, 4, 5
    // come first because they belong to the bottom row.
    cases.push_back({"8 bits, palette",
                     {.bits = 8, .palette = kSix, .pixels = {3, 4, 5, 0, 0, 1, 2, 0}},
                     3,
                     2,
                     32,
                     kSix});
    // This header has no colour count; the palette's length shows just in the pixel offset, 14 +
    // 12 + 6 * 3 = 44.
    cases.push_back(
        {"8 bits, 12-byte header and three-byte palette",
         {.header_size = 12, .bits = 8, .palette = kSix, .pixels = {3, 4, 5, 0, 0, 1, 2, 0}},
         3,
         2,
         32,
         kSix});
    // The palette has two entries, so 7 and 255 in the bottom row point past it. They must give
    // black and not make the file fail.
    cases.push_back({"8 bits, index past the palette reads black",
                     {.bits = 8, .palette = {kRed, kGreen}, .pixels = {1, 7, 255, 0, 0, 1, 0, 0}},
                     3,
                     2,
                     32,
                     {kRed, kGreen, kRed, kGreen, kBlack, kBlack}});
    // The high half of a byte is the left pixel: 0x34 0x50 reads 3, 4, 5, and the last half byte
    // lies beyond the width.
    cases.push_back({"4 bits, palette",
                     {.bits = 4, .palette = kSix, .pixels = {0x34, 0x50, 0, 0, 0x01, 0x20, 0, 0}},
                     3,
                     2,
                     32,
                     kSix});
    // Pairs of bits are read from the top: 11 10 01 gives entries 3, 2, 1 for the bottom row. The
    // fourth pair lies past the width of 3 and must be ignored.
    cases.push_back({"2 bits, palette",
                     {.bits = 2,
                      .palette = {kRed, kGreen, kBlue, kBlack},
                      .pixels = {0b11100100, 0, 0, 0, 0b00011011, 0, 0, 0}},
                     3,
                     2,
                     32,
                     {kRed, kGreen, kBlue, kBlack, kBlue, kGreen}});
    // Nine pixels need one bit more than a byte holds, so the last pixel is the top bit of the
    // second byte; two zero bytes then pad the row to four.
    cases.push_back({"1 bit, palette",
                     {.width = 9,
                      .height = 1,
                      .bits = 1,
                      .palette = {kRed, kBlue},
                      .pixels = {0b10110001, 0b10000000, 0, 0}},
                     9,
                     1,
                     32,
                     {kBlue, kRed, kBlue, kBlue, kRed, kRed, kRed, kBlue, kBlue}});
    // RLE8, bottom row first: a run of four, an end of line, an absolute run of three, a
    // delta to (3, 2), one pixel, the end. Pixels skipped by the delta stay black.
    cases.push_back(
        {"RLE8 with runs, absolute run and delta",
         {.width = 4,
          .height = 3,
          .bits = 8,
          .compression = 1,
          .palette = {kBlack, kRed, kGreen, kBlue},
          .pixels = {4, 1, 0, 0, 0, 3, 2, 3, 1, 0, 0, 2, 0, 1, 1, 2, 0, 1}},
         4,
         3,
         32,
         {kBlack, kBlack, kBlack, kGreen, kGreen, kBlue, kRed, kBlack, kRed, kRed, kRed, kRed}});
    // A run alternates between the two halves of its byte, so 4, 0x12 gives 1, 2, 1, 2. The
    // absolute run takes 3, 1, 2 from two bytes, already an even number, and leaves the fourth
    // pixel of the top row black.
    cases.push_back({"RLE4 with a run and an absolute run",
                     {.width = 4,
                      .height = 2,
                      .bits = 4,
                      .compression = 2,
                      .palette = {kBlack, kRed, kGreen, kBlue},
                      .pixels = {4, 0x12, 0, 0, 0, 3, 0x31, 0x20, 0, 1}},
                     4,
                     2,
                     32,
                     {kBlue, kRed, kGreen, kBlack, kRed, kGreen, kRed, kGreen}});
    // Runs past the right edge and the top, and a delta far outside, write nothing outside.
    cases.push_back({"RLE8 runs past the edges",
                     {.width = 4,
                      .height = 1,
                      .bits = 8,
                      .compression = 1,
                      .palette = {kBlack, kRed, kGreen},
                      .pixels = {200, 1, 0, 2, 250, 250, 5, 2, 0, 0, 9, 2}},
                     4,
                     1,
                     32,
                     {kRed, kRed, kRed, kRed}});
    // The final 0 would open an escape code, but its second byte is absent. The two pixels already
    // drawn are kept, the others stay black, and the file still counts as read.
    cases.push_back({"RLE8 data ending without an end code",
                     {.width = 4,
                      .height = 2,
                      .bits = 8,
                      .compression = 1,
                      .palette = {kBlack, kRed},
                      .pixels = {2, 1, 0}},
                     4,
                     2,
                     32,
                     {kBlack, kBlack, kBlack, kBlack, kRed, kRed, kBlack, kBlack}});
    return cases;
}

TEST(BmpReaderTest, DecodesTheStandardVariantsExactly) {
    for (const GoodCase& c : GoodCases()) {
        SCOPED_TRACE(c.name);
        const Decoded d = Read(MakeBmp(c.spec));
        // ASSERT, here and for the sides below, leaves the test before the loop could index a
        // picture that is empty or of another size.
        ASSERT_TRUE(d.ok) << d.reason;
        EXPECT_EQ(d.depth, c.depth);
        ASSERT_EQ(d.picture.width, c.width);
        ASSERT_EQ(d.picture.height, c.height);
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(testing::ColourText(d.picture.pixels[i]), testing::ColourText(c.expected[i]))
                << "pixel " << i % size_t(c.width) << "," << i / size_t(c.width);
        }
    }
}

// A file cut in its pixels converts as far as its whole rows go, as every other format does:
// here the bottom row, stored first, is whole and the top row is cut.
TEST(BmpReaderTest, DecodesACutFileAsFarAsItsWholeRowsGo) {
    std::vector<uint8_t> cut = MakeBmp({.pixels = SixAs24Bits()});
    // Five bytes are the 3 of padding and 2 from the last pixel of the top row. Unlike the
    // missing-padding case above, this row has lost colour data.
    cut.resize(cut.size() - 5);
    const Result<Picture> picture = testing::LoadBytes(cut);
    ASSERT_TRUE(picture) << picture.reason();
    EXPECT_TRUE(picture->damage.found);
    EXPECT_EQ(DamageText(picture->damage), "damaged data after row 1; the rest is black");
    const Raster r = picture->View();
    ASSERT_EQ(r.width, 3);
    ASSERT_EQ(r.height, 2);
    for (int x = 0; x < 3; ++x) {
        // The whole top row must be black, although its first two pixels are complete in the file:
        // a row counts as a unit.
        EXPECT_EQ(testing::ColourText(r.Row(0)[x]), testing::ColourText(0)) << x;
        EXPECT_EQ(testing::ColourText(r.Row(1)[x]), testing::ColourText(kSix[size_t(3 + x)])) << x;
    }
}

TEST(BmpReaderTest, RefusesBrokenHeadersWithAReason) {
    std::vector<uint8_t> far_offset = MakeBmp({.pixels = SixAs24Bits()});
    // Bytes 10 to 13 hold the pixel offset, low byte first. These two turn 54 into 0xFFF0, which
    // is 65520 in a file of 78 bytes.
    far_offset[10] = 0xF0;
    far_offset[11] = 0xFF;
    std::vector<uint8_t> no_palette =
        MakeBmp({.bits = 8, .palette = kSix, .pixels = {0, 1, 2, 0, 3, 4, 5, 0}});
    no_palette[10] = 14 + 40;  // the pixel data said to start where the palette does
    std::vector<uint8_t> headers_only = MakeBmp({});
    // Leaves the 14-byte file header and 6 bytes of the next one, which ends in the middle of the
    // width.
    headers_only.resize(20);
    // The texts are compared in full, so rewording a message in the reader means changing it here.
    // They separate damaged files from unsupported ones and from pictures that are too large.
    // INT_MIN as height checks that its size, 2147483648, is reported correctly although it does
    // not fit an int32_t.
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        std::string reason;
    } cases[] = {
        {"two planes", MakeBmp({.planes = 2, .pixels = SixAs24Bits()}),
         "damaged bitmap file: planes must be 1, not 2"},
        {"width 0", MakeBmp({.width = 0, .pixels = SixAs24Bits()}), "damaged bitmap file: width 0"},
        {"negative width", MakeBmp({.width = -3, .pixels = SixAs24Bits()}),
         "damaged bitmap file: width -3"},
        {"height 0", MakeBmp({.height = 0, .pixels = SixAs24Bits()}),
         "damaged bitmap file: height 0"},
        {"top-down run-length",
         MakeBmp({.height = -2, .bits = 8, .compression = 1, .palette = kSix, .pixels = {0, 1}}),
         "damaged bitmap file: run-length data cannot be top-down"},
        {"RLE8 at 4 bits",
         MakeBmp({.bits = 4, .compression = 1, .palette = kSix, .pixels = {0, 1}}),
         "damaged bitmap file: RLE8 needs 8 bits per pixel"},
        {"bit fields at 24 bits",
         MakeBmp({.compression = 3, .masks = {1, 2, 4}, .pixels = SixAs24Bits()}),
         "damaged bitmap file: bit fields need 16 or 32 bits"},
        {"20-byte header", MakeBmp({.header_size = 20}),
         "unsupported bitmap file: header of 20 bytes"},
        {"embedded JPEG", MakeBmp({.compression = 4, .pixels = {0xFF, 0xD8}}),
         "unsupported bitmap file: compression 4"},
        {"64 bits per pixel", MakeBmp({.bits = 64, .pixels = SixAs24Bits()}),
         "unsupported bitmap file: 64 bits per pixel"},
        {"pixel data outside the file", far_offset,
         "damaged bitmap file: pixel data outside the file"},
        {"headers cut short", headers_only, "damaged bitmap file: file too short for its headers"},
        {"no room for the palette", no_palette, "damaged bitmap file: no room for the palette"},
        {"too wide", MakeBmp({.width = 40000, .height = 300, .pixels = {0}}),
         "picture too large: 40000 x 300 pixels, at most 32767 per side"},
        {"height INT_MIN", MakeBmp({.height = INT_MIN, .pixels = {0}}),
         "picture too large: 3 x 2147483648 pixels, at most 32767 per side"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = Read(c.file);
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.reason, c.reason);
    }
}

TEST(BmpReaderTest, LoadTakesBitmapsAndTriesNothingElseOnFilesStartingBM) {
    const Result<Picture> bmp = testing::LoadBytes(MakeBmp({.pixels = SixAs24Bits()}));
    ASSERT_TRUE(bmp) << bmp.reason();
    EXPECT_EQ(bmp->depth, 24);
    EXPECT_FALSE(bmp->screen_format);
    // "BM" then a valid Targa header: the Targa decoder would take it, but it is not asked.
    ByteWriter tga;
    tga.U8('B').U8('M').U8(2).Zeros(9).U16(1).U16(1).U8(24).U8(0).U8(1).U8(2).U8(3);
    const Result<Picture> not_targa = testing::LoadBytes(tga.bytes);
    EXPECT_FALSE(not_targa);
    // Even after a refusal the Result is dereferenced, and the Picture it gives must test as
    // false.
    EXPECT_FALSE(*not_targa);
    // Both kinds of refusal from the bitmap reader contain these words, so finding them shows
    // which decoder gave the answer.
    EXPECT_NE(not_targa.reason().find("bitmap file: "), std::string::npos) << not_targa.reason();
    // An OS/2 bitmap array ("BA") is not a bitmap file, and nothing else takes it either.
    ByteWriter array;
    array.U8('B').U8('A').U32(60).Zeros(40);
    const Result<Picture> not_bitmap = testing::LoadBytes(array.bytes);
    EXPECT_FALSE(not_bitmap);
    // The general message, in contrast to the one above: no decoder claimed the file.
    EXPECT_EQ(not_bitmap.reason(), "not a picture in a supported format");
}

}  // namespace
}  // namespace glyphcast
