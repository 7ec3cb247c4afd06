// Orientation tags: the EXIF reader on its own, then JPEG and TIFF files loaded the way they
// are seen, for all eight values.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "codec_fixtures.h"
#include "image/exif_orientation.h"
#include "image_test_support.h"

namespace glyphcast {
namespace {

using Block = std::vector<uint8_t>;

Block WithPrefix(Block block) {
    // The block's own offsets count from its byte-order mark, not from this prefix, so a reader
    // has to step over these six bytes before following them.
    block.insert(block.begin(), {'E', 'x', 'i', 'f', 0, 0});
    return block;
}

TEST(ExifOrientationTest, ReadsEveryValueInEitherByteOrderWithOrWithoutThePrefix) {
    for (bool big_endian : {false, true}) {
        for (int value = 1; value <= 8; ++value) {
            SCOPED_TRACE((big_endian ? "MM " : "II ") + std::to_string(value));
            const Block block = testing::OrientationExif(value, big_endian);
            EXPECT_EQ(ExifOrientation(block), value);
            EXPECT_EQ(ExifOrientation(WithPrefix(block)), value);
        }
    }
}

// Offsets in OrientationExif's little-endian block: directory count at 8, the entry's tag at
// 10, type at 12, count at 14, value at 18.
TEST(ExifOrientationTest, AnythingDamagedOrOutOfRangeMeansUpright) {
    // Each case changes an intact block of orientation 6, so a result of 1 shows that the tag was
    // rejected rather than read. Two cases still give 6: the intact block, and the one declaring
    // 200 entries, where the real entry comes before the data runs out. "value 262" sets the
    // value's high byte, 256 + 6, which a reader of the low byte alone would take for 6. "entry
    // cut short" keeps 19 bytes, ending between the value's two bytes.
    const struct {
        const char* name;
        void (*damage)(Block&);
        int expected;
    } cases[] = {
        {"intact", [](Block&) {}, 6},
        {"empty", [](Block& b) { b.clear(); }, 1},
        {"prefix only", [](Block& b) { b = {'E', 'x', 'i', 'f', 0, 0}; }, 1},
        {"unknown byte order", [](Block& b) { b[1] = 'M'; }, 1},
        {"not 42", [](Block& b) { b[2] = 43; }, 1},
        {"directory past the end", [](Block& b) { b[7] = 0x80; }, 1},
        {"directory in the last byte", [](Block& b) { b[4] = uint8_t(b.size() - 1); }, 1},
        {"entry cut short", [](Block& b) { b.resize(19); }, 1},
        {"more entries declared than written", [](Block& b) { b[8] = 200; }, 6},
        {"entries declared, none written", [](Block& b) { b.resize(10), b[8] = 0xFF, b[9] = 0xFF; },
         1},
        {"another tag", [](Block& b) { b[10] = 0x13; }, 1},
        {"LONG instead of SHORT", [](Block& b) { b[12] = 4; }, 1},
        {"two values", [](Block& b) { b[14] = 2; }, 1},
        {"value 0", [](Block& b) { b[18] = 0; }, 1},
        {"value 9", [](Block& b) { b[18] = 9; }, 1},
        {"value 262", [](Block& b) { b[19] = 1; }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so that no damage carries over to the next.
        Block block = testing::OrientationExif(6);
        c.damage(block);
        EXPECT_EQ(ExifOrientation(block), c.expected);
    }
}

// The largest difference in any one of the three low bytes; bits above them are ignored. 0x102030
// against 0x152030 gives 5.
int Distance(Colour a, Colour b) {
    int most = 0;
    for (int shift : {0, 8, 16}) {
        // The channels become int before the subtraction, because an unsigned difference would
        // wrap below zero.
        most = std::max(most, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    }
    return most;
}

// Checks the loaded picture cell by cell at each cell's centre.
void ExpectSeen(const testing::Pixels& p, int side, int columns, const std::string& seen,
                int tolerance) {
    // There are six cells, so 3 columns make 2 rows and 2 columns make 3, as after a quarter turn.
    const int rows = 6 / columns;
    // A wrong size leaves this function before At can read outside the pixels, but the calling
    // test carries on.
    ASSERT_EQ(p.width, columns * side);
    ASSERT_EQ(p.height, rows * side);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            // The rows in `seen` are joined by one separator, hence columns + 1: in "ABC/DEF",
            // column 1 of row 1 is at 1 * 4 + 1 = 5, the E.
            const char cell = seen[size_t(row * (columns + 1) + column)];
            const Colour want = testing::CellColour(cell);
            // With a side of 16, column 1 is sampled at x = 24, away from the blurred cell edges;
            // with a side of 1, the offset is 0 and the cell's only pixel is read.
            const Colour got = p.At(column * side + side / 2, row * side + side / 2);
            EXPECT_LE(Distance(got, want), tolerance)
                << "cell " << column << "," << row << " should be " << cell << ": "
                << testing::ColourText(got);
        }
    }
}

class OrientationLoadTest : public ::testing::Test {
  protected:
    testing::TempDir dir_;
};

TEST_F(OrientationLoadTest, JpegIsLoadedAsItsExifTagSaysForEveryValue) {
    constexpr int kSide = 16;  // whole colour blocks, so the centres keep their colour
    // Encoded once and shared, so the cases differ only in the tag added to the same stored
    // pixels.
    const std::vector<uint8_t> jpeg = testing::StoredCellsJpeg(kSide);
    for (const auto& s : testing::kSeenCells) {
        for (bool big_endian : {false, true}) {
            SCOPED_TRACE("orientation " + std::to_string(s.orientation) +
                         (big_endian ? " MM" : " II"));
            const std::vector<uint8_t> tagged =
                testing::WithExifSegment(jpeg, testing::OrientationExif(s.orientation, big_endian));
            const Result<Picture> loaded = testing::LoadBytes(tagged);
            ASSERT_TRUE(loaded) << loaded.reason();
            EXPECT_EQ(loaded->depth, 24);
            // JPEG is lossy, so each channel may be off by up to 12.
            ExpectSeen(testing::PixelsOf(loaded), kSide, s.columns, s.rows, 12);
        }
    }
    // Without the tag, and with a damaged EXIF block, the picture is as stored.
    const Result<Picture> untagged = testing::LoadBytes(jpeg);
    ASSERT_TRUE(untagged);
    ExpectSeen(testing::PixelsOf(untagged), kSide, 3, "ABC/DEF", 12);
    std::vector<uint8_t> damaged = testing::WithExifSegment(jpeg, testing::OrientationExif(6));
    damaged[10 + 4] = 0x70;  // the directory offset's low byte, far past the block
    const Result<Picture> damaged_load = testing::LoadBytes(damaged);
    ASSERT_TRUE(damaged_load);
    // Orientation 6 would swap the sides and give two columns; three columns in stored order show
    // that the tag was ignored.
    ExpectSeen(testing::PixelsOf(damaged_load), kSide, 3, "ABC/DEF", 12);
}

TEST_F(OrientationLoadTest, TiffIsLoadedAsItsOrientationTagSaysForEveryValue) {
    for (const auto& s : testing::kSeenCells) {
        SCOPED_TRACE("orientation " + std::to_string(s.orientation));
        const auto path = dir_ / ("cells" + std::to_string(s.orientation) + ".tif");
        // One pixel per cell, 3 x 2 pixels of three samples, so a single misplaced pixel puts a
        // wrong cell in the check.
        testing::WriteTiff(path, 3, 2, 3, testing::StoredCells(1), 1, s.orientation);
        const Result<Picture> loaded = LoadPicture(path.string());
        ASSERT_TRUE(loaded) << loaded.reason();
        // No tolerance: the TIFF is written uncompressed, so the colours must come back exactly.
        ExpectSeen(testing::PixelsOf(loaded), 1, s.columns, s.rows, 0);
    }
}

}  // namespace
}  // namespace glyphcast
