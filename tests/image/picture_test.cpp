// Pictures as values: loading gives a picture or a reason, drawing acts on the picture it is
// given, and none of it touches the window's numbered slots.
#include "image/picture.h"

#include <gtest/gtest.h>
#include <string>

#include "app/slots.h"
#include "image/picture_load.h"
#include "image/raster_ops.h"
#include "image_test_support.h"
#include "render/image_writers.h"

namespace glyphcast {
namespace {

constexpr Colour kRed = MakeColour(255, 0, 0);
constexpr Colour kBlue = MakeColour(0, 0, 255);

// Which pixels of a picture hold `c`, as rows of '#' and '.'.
std::string Marked(const Raster& r, Colour c) {
    // Every row ends in a newline, the last one too, so a 3 x 2 picture gives 8 characters and the
    // expected text also fixes the size.
    std::string text;
    for (int y = 0; y < r.height; ++y) {
        for (int x = 0; x < r.width; ++x) text += ReadPixel(r, x, y) == c ? '#' : '.';
        text += '\n';
    }
    return text;
}

// The tests use this to show that creating, drawing and loading pictures leaves the slots empty.
bool AnySlotPresent() {
    for (int s = 0; s < kSlotCount; ++s) {
        if (SlotPresent(s)) return true;
    }
    return false;
}

TEST(PictureTest, DrawingActsOnTheGivenPictureOnly) {
    Result<Picture> a = CreatePicture(6, 4);
    Result<Picture> b = CreatePicture(3, 2);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->screen_format);
    EXPECT_EQ(a->depth, 32);
    // A view refers to the picture's own pixels, so drawing through it changes the picture and
    // later reads through it see the change.
    const Raster ra = a->View();
    const Raster rb = b->View();
    FillBox(rb, 0, 0, 3, 2, kRed);
    WritePixel(rb, 2, 1, kBlue);
    // The last two numbers are distances, not an end point: from (0, 3), six to the right and none
    // down fills the whole bottom row.
    DrawLine(ra, 0, 3, 6, 0, kBlue);
    // Row 1 of the source lands on row 0 and its columns 0 and 1 on x = 4 and 5. Its blue pixel at
    // (2, 1) would fall on x = 6 and is cut off, so only two red pixels arrive.
    DrawPicture(ra, rb, 4, -1);  // clipped at the right and at the top
    EXPECT_EQ(Marked(ra, kRed), "....##\n......\n......\n......\n");
    EXPECT_EQ(Marked(ra, kBlue), "......\n......\n......\n######\n");
    EXPECT_EQ(Marked(rb, kRed), "###\n##.\n") << "the source is unchanged";
    // x = 6 is one past the last column; reads outside a picture, or from an empty raster, give
    // kNoPixel.
    EXPECT_EQ(ReadPixel(ra, 6, 0), kNoPixel);
    EXPECT_EQ(ReadPixel(Raster{}, 0, 0), kNoPixel);
    EXPECT_FALSE(AnySlotPresent());
}

TEST(PictureTest, ResizeMakesANewPictureInTheSameFormat) {
    Result<Picture> source = CreatePicture(4, 2);
    ASSERT_TRUE(source);
    // Each pixel of the 2 x 1 result covers a 2 x 2 square of one colour, so no mixing blurs the
    // exact comparison.
    FillBox(source->View(), 0, 0, 2, 2, kRed);
    Result<Picture> half = ResizePicture(*source, 2, 1);
    ASSERT_TRUE(half) << half.reason();
    EXPECT_EQ(half->width(), 2);
    EXPECT_EQ(half->height(), 1);
    EXPECT_TRUE(half->screen_format);
    EXPECT_EQ(half->depth, 32);
    EXPECT_EQ(Marked(half->View(), kRed), "#.\n");
    EXPECT_EQ(Marked(source->View(), kRed), "##..\n##..\n") << "the source is unchanged";

    // An empty source, a zero width and a negative height each fail.
    EXPECT_FALSE(ResizePicture(Picture{}, 2, 2));
    EXPECT_FALSE(ResizePicture(*source, 0, 2));
    EXPECT_FALSE(ResizePicture(*source, 2, -1));
}

TEST(PictureTest, LoadGivesThePictureOrTheReason) {
    testing::TempDir dir;
    Result<Picture> drawn = CreatePicture(3, 2);
    ASSERT_TRUE(drawn);
    WritePixel(drawn->View(), 1, 1, kBlue);
    const std::string bmp = (dir / "p.bmp").string();
    ASSERT_TRUE(SavePictureFile(drawn->View(), bmp, kBmpWriter, 7));

    Result<Picture> loaded = LoadPicture(bmp);
    ASSERT_TRUE(loaded) << loaded.reason();
    // The format comes from the file: the picture was drawn at 32 bits in screen format, yet loads
    // at 24 bits without it.
    EXPECT_EQ(loaded->depth, 24);
    EXPECT_FALSE(loaded->screen_format);
    // Blue off the middle row would reveal rows read back upside down.
    EXPECT_EQ(Marked(loaded->View(), kBlue), "...\n.#.\n");
    EXPECT_FALSE(AnySlotPresent());

    testing::WriteFile(dir / "empty.bmp", {});
    const struct {
        std::string path;
        const char* reason;
    } failures[] = {
        {(dir / "missing.bmp").string(), "file not found"},
        {dir.path().string(), "it is a folder"},
        {(dir / "empty.bmp").string(), "the file is empty"},
    };
    for (const auto& c : failures) {
        Result<Picture> failed = LoadPicture(c.path);
        EXPECT_FALSE(failed) << c.path;
        EXPECT_EQ(failed.reason(), c.reason) << c.path;
        // Even a failed result may be dereferenced; it then yields an empty picture.
        EXPECT_FALSE(*failed) << "a failed load holds no picture";
    }
    EXPECT_FALSE(AnySlotPresent());
}

}  // namespace
}  // namespace glyphcast
