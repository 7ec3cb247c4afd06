/*
 * Builds small TGA images byte by byte in memory, hands them to the picture loader and compares
 * the decoded pixels with colours known in advance. Each test fills in a TgaHeader, lets Header
 * turn it into the leading bytes, appends map, packet or pixel data, and passes the result to the
 * loader. Files that must load go through the fixture's Load, which also keeps the result for
 * checks beyond the pixels; the refusal test calls the loader directly. The cases cover pixel
 * order, encodings, depths, skipped blocks, truncated data and rejected headers.
 */
#include <gtest/gtest.h>

#include "image_test_support.h"

namespace glyphcast {
namespace {

using testing::ByteWriter;
using testing::Pixels;

// Full and empty channels make a swap of red and blue visible: kRed read in the wrong byte order
// would come back as kBlue.
constexpr Colour kRed = MakeColour(255, 0, 0);
constexpr Colour kGreen = MakeColour(0, 255, 0);
constexpr Colour kBlue = MakeColour(0, 0, 255);
constexpr Colour kWhite = MakeColour(255, 255, 255);

// The defaults describe an uncompressed 24-bit colour picture of 2 x 2 pixels with no map, stored
// from the bottom-left corner, so a test names only what it changes. Designated initialisers must
// follow the declaration order here, so moving a field breaks the callers.
struct TgaHeader {
    uint32_t id_length = 0;
    uint32_t map_type = 0;
    uint32_t type = 2;
    uint32_t map_length = 0;
    uint32_t map_entry_bits = 0;
    uint32_t width = 2;
    uint32_t height = 2;
    uint32_t bits = 24;
    uint32_t descriptor = 0;
};

// Writes the 18 header bytes in file order, ahead of anything a test appends. The zero before the
// map length is the number of the first map entry, and the two zeros before the width are the x
// and y origin. Values are not checked, which lets the tests build headers that must be refused.
ByteWriter Header(const TgaHeader& h) {
    ByteWriter w;
    w.U8(h.id_length).U8(h.map_type).U8(h.type).U16(0).U16(h.map_length).U8(h.map_entry_bits);
    w.U16(0).U16(0).U16(h.width).U16(h.height).U8(h.bits).U8(h.descriptor);
    return w;
}

// Stores a pixel blue first, as the format does. At 32 bits a fourth byte of 0x80 follows, which
// the expected colours ignore. Depths of 15 and 16 bits need a packed word instead and must not
// come through here.
void Pixel(ByteWriter& w, Colour c, uint32_t bits) {
    w.U8(BlueOf(c)).U8(GreenOf(c)).U8(RedOf(c));
    if (bits == 32) w.U8(0x80);
}

class TargaTest : public ::testing::Test {
  protected:
    // Loads a file that must load, keeping the result in loaded_.
    Pixels Load(const std::vector<uint8_t>& file) {
        loaded_ = testing::LoadBytes(file);
        // A non-fatal check is needed because Load returns a value, and a fatal one works only in
        // functions returning void. A failed load is therefore reported and the test carries on.
        EXPECT_TRUE(loaded_) << loaded_.reason();
        return testing::PixelsOf(loaded_);
    }
    // Holds the result of the latest Load only; each call replaces it.
    Result<Picture> loaded_ = Picture{};
};

// The same 2 x 2 picture (red, green over blue, white) stored from each of the four
// corners, raw at 24 and 32 bits and run-length encoded; all must read back the same.
TEST_F(TargaTest, EveryOriginAndEncodingGivesTheSamePicture) {
    const Colour picture[2][2] = {{kRed, kGreen}, {kBlue, kWhite}};
    const struct {
        const char* name;
        uint32_t descriptor;
    } origins[] = {
        {"bottom-left", 0x00}, {"top-left", 0x20}, {"bottom-right", 0x10}, {"top-right", 0x30}};
    const struct { uint32_t type, bits; } encodings[] = {{2, 24}, {2, 32}, {10, 24}, {10, 32}};
    for (const auto& origin : origins) {
        for (const auto& enc : encodings) {
            SCOPED_TRACE(std::string(origin.name) + " type " + std::to_string(enc.type) + " " +
                         std::to_string(enc.bits) + " bits");
            // Bit 0x20 of the descriptor means the top row is stored first, and bit 0x10 means
            // each row runs from right to left.
            const bool top_first = (origin.descriptor & 0x20) != 0;
            const bool right_to_left = (origin.descriptor & 0x10) != 0;
            std::vector<Colour> order;
            for (int n = 0; n < 2; ++n) {
                for (int i = 0; i < 2; ++i) {
                    // Lists the colours in the order the file stores them. With descriptor 0x10
                    // the bottom row comes first and is reversed, giving white, blue, green, red.
                    order.push_back(picture[top_first ? n : 1 - n][right_to_left ? 1 - i : i]);
                }
            }
            ByteWriter w =
                Header({.type = enc.type, .bits = enc.bits, .descriptor = origin.descriptor});
            if (enc.type == 2) {
                for (Colour c : order) Pixel(w, c, enc.bits);
            } else {
                // One repeat packet of one pixel, then a literal packet of three.
                w.U8(0x80);
                Pixel(w, order[0], enc.bits);
                // The top bit of a packet byte marks a repeat and the low seven bits hold the
                // count less one, so 0x80 repeats one pixel and 0x02 announces three literal ones.
                w.U8(0x02);
                for (size_t i = 1; i < 4; ++i) Pixel(w, order[i], enc.bits);
            }
            const Pixels p = Load(w.bytes);
            // Fatal, since the At calls below need a picture of this size.
            ASSERT_EQ(p.width, 2);
            ASSERT_EQ(p.height, 2);
            // The reported depth is 24 for the 32-bit files too.
            EXPECT_EQ(loaded_->depth, 24);
            EXPECT_EQ(p.At(0, 0), kRed);
            EXPECT_EQ(p.At(1, 0), kGreen);
            EXPECT_EQ(p.At(0, 1), kBlue);
            EXPECT_EQ(p.At(1, 1), kWhite);
        }
    }
}

// Every image type at every depth its header may give, raw and run-length encoded (a repeat
// packet, then a literal one), holds the same 2 x 2 picture: the colours at 24 bits, the
// 5-bit fields times 8 at 15 and 16 bits, a grey level in greyscale files. Colour-mapped
// files index a map whose first entry is numbered 5, one index past the map reads black.
TEST_F(TargaTest, EveryTypeAndDepthDecodes) {
    // Channels are multiples of 8, so dividing by 8 for 5-bit storage and multiplying back loses
    // nothing: 200 becomes 25 and returns as 200.
    const Colour colours[] = {MakeColour(248, 0, 8), MakeColour(16, 248, 0), MakeColour(0, 40, 248),
                              MakeColour(200, 200, 200)};
    const Colour greys[] = {MakeColour(0, 0, 0), MakeColour(70, 70, 70), MakeColour(140, 140, 140),
                            MakeColour(255, 255, 255)};
    const auto colour_bytes = [](ByteWriter& w, Colour c, uint32_t bits) {
        if (bits == 15 || bits == 16) {
            // Red takes the highest field, then green, then blue. The first colour (248, 0, 8)
            // gives 31, 0 and 1, which is 0x7C01 at 15 bits and 0xFC01 at 16 with the top bit set.
            w.U16((RedOf(c) / 8) << 10 | (GreenOf(c) / 8) << 5 | BlueOf(c) / 8 |
                  (bits == 16 ? 0x8000u : 0u));
        } else {
            Pixel(w, c, bits);
        }
    };
    const struct {
        uint32_t type, bits, entry_bits;
    } cases[] = {
        {1, 8, 15},  {1, 8, 16},  {1, 8, 24}, {1, 8, 32}, {1, 16, 24}, {9, 8, 15},  {9, 8, 24},
        {9, 16, 32}, {2, 15, 0},  {2, 16, 0}, {2, 24, 0}, {2, 32, 0},  {10, 15, 0}, {10, 16, 0},
        {10, 24, 0}, {10, 32, 0}, {3, 8, 0},  {3, 16, 0}, {11, 8, 0},  {11, 16, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " at " + std::to_string(c.bits) +
                     " bits, map entries " + std::to_string(c.entry_bits));
        // The low two bits give the kind whether or not the file is run-length encoded: 1 and 9
        // are mapped, 2 and 10 colour, 3 and 11 grey. Bit 8 is the run-length flag tested further
        // down.
        const uint32_t kind = c.type & 3;
        const bool mapped = kind == 1;
        TgaHeader h{.map_type = mapped ? 1u : 0u,
                    .type = c.type,
                    .map_length = mapped ? 4u : 0u,
                    .map_entry_bits = c.entry_bits,
                    .bits = c.bits,
                    .descriptor = 0x20};
        ByteWriter w = Header(h);
        // Header writes zero here, so the low byte of the field is patched afterwards.
        w.bytes[3] = mapped ? 5 : 0;  // the first entry's index
        if (mapped) {
            for (const Colour colour : colours) colour_bytes(w, colour, c.entry_bits);
        }
        // Pixel i of the picture, stored as the file stores it.
        const auto pixel = [&](ByteWriter& out, int i) {
            if (mapped) {
                // Stored indices count from the first entry's number, so pixel 0 holds 5 and pixel
                // 3 holds 8. A 16-bit index adds a zero high byte.
                out.U8(static_cast<uint32_t>(5 + i));
                if (c.bits == 16) out.U8(0);
            } else if (kind == 3) {
                out.U8(RedOf(greys[i]));
                // The second byte of a 16-bit grey pixel is non-zero so that the test fails if it
                // leaks into the grey level.
                if (c.bits == 16) out.U8(0x33);
            } else {
                colour_bytes(out, colours[i], c.bits);
            }
        };
        if ((c.type & 8) != 0) {
            w.U8(0x80);
            pixel(w, 0);
            w.U8(0x02);
            for (int i = 1; i < 4; ++i) pixel(w, i);
        } else {
            for (int i = 0; i < 4; ++i) pixel(w, i);
        }
        const Pixels p = Load(w.bytes);
        ASSERT_EQ(p.pixels.size(), 4u);
        for (int i = 0; i < 4; ++i) {
            // Descriptor 0x20 stores the top-left pixel first, so file order and picture order
            // agree and no reordering is needed.
            EXPECT_EQ(p.pixels[static_cast<size_t>(i)], kind == 3 ? greys[i] : colours[i]) << i;
        }
    }
    // An index one past the map.
    ByteWriter past = Header({.map_type = 1,
                              .type = 1,
                              .map_length = 1,
                              .map_entry_bits = 24,
                              .width = 2,
                              .height = 1,
                              .bits = 8,
                              .descriptor = 0x20});
    Pixel(past, kRed, 24);
    // The map numbers its entries from 0 here, so index 0 is the red entry and index 1 lies just
    // past it.
    past.U8(0).U8(1);
    EXPECT_EQ(Load(past.bytes).pixels, (std::vector<Colour>{kRed, 0}));
}

TEST_F(TargaTest, SixteenBitPixelsMultiplyEachFieldByEight) {
    ByteWriter w = Header({.bits = 16, .descriptor = 0x20});
    // Red, green, blue fields full; the last one with the unused top bit set as well.
    w.U16(0x7C00).U16(0x03E0).U16(0x001F).U16(0xFFFF);
    const Pixels p = Load(w.bytes);
    EXPECT_EQ(p.At(0, 0), MakeColour(248, 0, 0));
    EXPECT_EQ(p.At(1, 0), MakeColour(0, 248, 0));
    EXPECT_EQ(p.At(0, 1), MakeColour(0, 0, 248));
    // A full field of 31 gives 248, not 255, because the low three bits are not filled in.
    EXPECT_EQ(p.At(1, 1), MakeColour(248, 248, 248));
}

TEST_F(TargaTest, IdentificationAndColourMapAreSkippedInWholeBytesPerEntry) {
    // Three 15-bit colour-map entries take two bytes each: six bytes to skip, not three.
    const struct {
        uint32_t id_length, map_length, entry_bits;
    } cases[] = {{0, 3, 15}, {5, 0, 0}, {4, 2, 24}, {0, 1, 32}, {1, 3, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.id_length) + " id bytes, " + std::to_string(c.map_length) +
                     " entries of " + std::to_string(c.entry_bits) + " bits");
        ByteWriter w = Header({.id_length = c.id_length,
                               .map_type = c.map_length ? 1u : 0u,
                               .map_length = c.map_length,
                               .map_entry_bits = c.entry_bits,
                               .width = 1,
                               .height = 1,
                               .descriptor = 0x20});
        // Rounds the entry size up to whole bytes: the last case skips 1 + 3 * 2 = 7 bytes. The
        // type stays 2, so the map is present but unused. Skipping too few bytes would read 0xEE
        // into the pixel instead of 1, 2, 3.
        w.bytes.insert(w.bytes.end(), c.id_length + c.map_length * ((c.entry_bits + 7) / 8), 0xEE);
        Pixel(w, MakeColour(1, 2, 3), 24);
        EXPECT_EQ(Load(w.bytes).At(0, 0), MakeColour(1, 2, 3));
    }
}

TEST_F(TargaTest, DepthsOutsideTheDecodedOnesGiveABlackPictureOfTheDeclaredSize) {
    const struct { uint32_t type, bits; } cases[] = {{2, 8}, {10, 8}, {2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " " + std::to_string(c.bits) + " bits");
        ByteWriter w = Header({.type = c.type, .width = 3, .height = 2, .bits = c.bits});
        // The 0xFF bytes would show up as non-black pixels if the data were decoded after all.
        w.Zeros(4).U8(0xFF).U8(0xFF).U8(0xFF).U8(0xFF);
        const Pixels p = Load(w.bytes);
        EXPECT_EQ(p.width, 3);
        EXPECT_EQ(p.height, 2);
        EXPECT_EQ(std::count(p.pixels.begin(), p.pixels.end(), Colour{0}), 6);
    }
}

TEST_F(TargaTest, ShortOrOverlongDataStopsAtTheEndAndAtThePixelCount) {
    // Raw data with only one of four pixels present (top row first).
    ByteWriter cut = Header({.descriptor = 0x20});
    Pixel(cut, kRed, 24);
    // A repeat packet of 128 pixels for a picture of four.
    ByteWriter overlong = Header({.type = 10, .descriptor = 0x20});
    // The low seven bits are 127, so the run claims 128 pixels and must stop at the fourth.
    overlong.U8(0xFF);
    Pixel(overlong, kGreen, 24);
    // This packet comes after the picture is full, so no blue may appear in the result.
    overlong.U8(0x80);
    Pixel(overlong, kBlue, 24);
    // A literal packet promising 128 pixels that holds two and a half.
    ByteWriter short_literal = Header({.type = 10, .descriptor = 0x20});
    short_literal.U8(0x7F);
    Pixel(short_literal, kWhite, 24);
    Pixel(short_literal, kRed, 24);
    // Two of the three bytes of a pixel: an incomplete pixel is dropped and its place stays black.
    short_literal.U8(1).U8(2);
    // A repeat packet whose pixel is cut off.
    ByteWriter short_repeat = Header({.type = 10, .descriptor = 0x20});
    // The packet asks for two pixels but only one byte of the colour follows, so nothing is
    // painted.
    short_repeat.U8(0x81).U8(7);
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        std::vector<Colour> expected;
    } cases[] = {
        {"raw data cut short", cut.bytes, {kRed, 0, 0, 0}},
        {"run past the pixel count", overlong.bytes, {kGreen, kGreen, kGreen, kGreen}},
        {"literal run cut short", short_literal.bytes, {kWhite, kRed, 0, 0}},
        {"repeat pixel cut short", short_repeat.bytes, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Load(c.file).pixels, c.expected);
    }
}

TEST_F(TargaTest, OtherTypesAndEmptySizesAreRefused) {
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        std::string reason;
    } cases[] = {
        {"colour-mapped without a map", Header({.type = 1, .bits = 8}).Zeros(4).bytes,
         "not a picture in a supported format"},
        {"colour-mapped with 12-bit entries",
         Header({.map_type = 1, .type = 9, .map_length = 2, .map_entry_bits = 12, .bits = 8})
             .Zeros(10)
             .bytes,
         "not a picture in a supported format"},
        {"colour-mapped at 24 bits",
         Header({.map_type = 1, .type = 1, .map_length = 2, .map_entry_bits = 24, .bits = 24})
             .Zeros(20)
             .bytes,
         "not a picture in a supported format"},
        {"greyscale at 24 bits", Header({.type = 11, .bits = 24}).Zeros(12).bytes,
         "not a picture in a supported format"},
        {"type 12", Header({.type = 12, .bits = 8}).Zeros(4).bytes,
         "not a picture in a supported format"},
        {"header cut short", {0, 0, 2, 0, 0}, "not a picture in a supported format"},
        {"width 0", Header({.width = 0}).bytes, "picture has no pixels: 0 x 2"},
        {"height 0", Header({.height = 0}).bytes, "picture has no pixels: 2 x 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Load is not used because it reports a failure whenever a file is refused.
        const Result<Picture> refused = testing::LoadBytes(c.file);
        EXPECT_FALSE(refused);
        // The value behind a refused result can still be read, and it must test false as well.
        EXPECT_FALSE(*refused);
        EXPECT_EQ(refused.reason(), c.reason);
    }
}

}  // namespace
}  // namespace glyphcast
