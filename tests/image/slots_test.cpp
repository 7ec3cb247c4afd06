/*
 * Checks the numbered picture slots, the drawing calls that act on the slot opened by BeginRaster,
 * the size and memory limits, and the loading and probing of picture files. The slots, the open
 * target, the pixel budget, the memory limit and the last load error are shared state reached
 * through free functions, so they outlive a single test. Tests therefore fill a slot, open it,
 * draw, then read pixels back through SlotRaster, and the fixture clears the slots afterwards.
 * Tests that change a limit put it back before they check anything.
 */
#include "app/slots.h"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <climits>

#include "image/picture_buffer.h"
#include "image/raster_ops.h"
#include "image_test_support.h"

namespace glyphcast {
namespace {

using testing::Pixels;

// Tests take this before drawing and compare with it afterwards, so they rely on the result being
// a copy of the pixels and not a view into the slot.
Pixels SlotPicture(int slot) {
    return testing::PixelsOf(SlotRaster(slot));
}

// Both differ from Colour{0}, the value a new picture is filled with, so counting either colour
// tells drawn pixels from untouched ones.
constexpr Colour kRed = MakeColour(255, 0, 0);
constexpr Colour kBlue = MakeColour(0, 0, 255);

class SlotTest : public ::testing::Test {
  protected:
    // Some tests, such as the line across the preview canvas, end with a target still open, and an
    // ASSERT can leave a test early. Closing the target and emptying the slots here keeps that
    // from reaching the next test.
    void TearDown() override {
        EndRaster();
        for (int s = 0; s < kSlotCount; ++s) FreeSlot(s);
    }
    // A picture whose every pixel differs, so a moved or lost pixel shows.
    static void MakePattern(int slot, int width, int height) {
        // ASSERT_TRUE returns from the function it stands in, which is why this helper returns
        // void. A failure here ends the helper but not the test that called it.
        ASSERT_TRUE(CreateSlot(slot, width, height));
        const Raster r = SlotRaster(slot);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // 7 and 13 are odd, so x * 7 and y * 13 do not repeat modulo 256 until 256 columns
                // or rows. Pixels are thus distinct up to 256 x 256, far more than the 7 x 5 used
                // here. Pixel (2, 1) gets the parts 14, 13 and 3.
                r.Row(y)[x] = MakeColour(static_cast<uint32_t>(x * 7 % 256),
                                         static_cast<uint32_t>(y * 13 % 256),
                                         static_cast<uint32_t>((x + y) % 256));
            }
        }
    }
    // Which pixels of the 10 x 6 render image hold `c`, as a picture of '#' and '.'.
    static std::string Marked(Colour c) {
        const Raster r = SlotRaster(kRenderImage);
        std::string text;
        // The loops use the slot's own size, so a picture of the wrong size gives a text of
        // another shape and fails the comparison too. At 10 x 6 the text is six rows of ten
        // characters, each closed by a newline.
        for (int y = 0; y < SlotHeight(kRenderImage); ++y) {
            for (int x = 0; x < SlotWidth(kRenderImage); ++x) {
                text += ReadPixel(r, x, y) == c ? '#' : '.';
            }
            text += '\n';
        }
        return text;
    }
};

TEST_F(SlotTest, CreateSlotMakesABlackScreenFormatPicture) {
    // Small pictures come from the heap, large ones from pages of their own.
    const struct { int width, height; } sizes[] = {{490, 300}, {1, 1}, {2048, 1024}, {kMaxSide, 3}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        // The table holds what CreatePicture makes.
        const Result<Picture> made = CreatePicture(size.width, size.height);
        ASSERT_TRUE(made) << made.reason();
        EXPECT_TRUE(made->screen_format);
        EXPECT_EQ(made->depth, 32);
        ASSERT_TRUE(CreateSlot(kPreviewCanvas, size.width, size.height));
        EXPECT_TRUE(SlotPresent(kPreviewCanvas));
        EXPECT_EQ(SlotWidth(kPreviewCanvas), size.width);
        EXPECT_EQ(SlotHeight(kPreviewCanvas), size.height);
        const Pixels p = SlotPicture(kPreviewCanvas);
        // The count matches only if no pixel holds anything but zero. One factor is widened first
        // so that the product is computed in 64 bits.
        EXPECT_EQ(std::count(p.pixels.begin(), p.pixels.end(), Colour{0}),
                  int64_t{size.width} * size.height);
        ASSERT_TRUE(BeginRaster(kPreviewCanvas));
        // The bottom right pixel is the last one of the picture. Drawing it and reading it back
        // shows that the memory reaches the full width and height, for 490 x 300 at (489, 299).
        FillBox(size.width - 1, size.height - 1, 1, 1, kBlue);
        EXPECT_EQ(ReadPixel(SlotRaster(kPreviewCanvas), size.width - 1, size.height - 1), kBlue);
        EndRaster();
        FreeSlot(kPreviewCanvas);
    }
}

TEST_F(SlotTest, CreateSlotRefusesSizesOutsideTheLimitsAndLeavesTheSlotEmpty) {
    const struct {
        int width, height;
    } cases[] = {{0, 5}, {5, 0}, {-1, 5}, {5, -3}, {kMaxSide + 1, 1}, {1, kMaxSide + 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        // The slot is filled first so that the refused call has something to remove. Without this
        // the checks below would pass on a slot that was empty all along. ResizeSlot differs: when
        // it refuses a size, it keeps the old picture.
        ASSERT_TRUE(CreateSlot(kWorkImage, 4, 4));
        EXPECT_FALSE(CreateSlot(kWorkImage, c.width, c.height));
        EXPECT_FALSE(SlotPresent(kWorkImage));
        EXPECT_EQ(SlotWidth(kWorkImage), 0);
        EXPECT_EQ(SlotHeight(kWorkImage), 0);
    }
}

TEST_F(SlotTest, CheckedSizesAcceptOneToTheSideLimitAndNameWhatIsWrong) {
    const struct {
        // The sides are 64 bits wide so that a case can go far beyond int. 40000 x 300 is only
        // 12,000,000 pixels, well within the budget, so its refusal comes from the side limit
        // alone. 16384 x 16385 has permitted sides but is 16384 pixels over the budget.
        int64_t width, height;
        const char* reason;  // nullptr: accepted
    } cases[] = {
        {1, 1, nullptr},
        {kMaxSide, 1, nullptr},
        {1, kMaxSide, nullptr},
        {40000, 300, "picture too large: 40000 x 300 pixels, at most 32767 per side"},
        {300, 32768, "picture too large: 300 x 32768 pixels, at most 32767 per side"},
        {0, 10, "picture has no pixels: 0 x 10"},
        {10, -2, "picture has no pixels: 10 x -2"},
        {INT64_MAX, INT64_MAX, nullptr},  // reason checked by prefix below
        // The pixel budget, 2^28 pixels: exactly 16384 x 16384 is allowed.
        {16384, 16384, nullptr},
        {16384, 16385,
         "picture too large: 16384 x 16385 pixels, more than 268435456 (raise the limit with "
         "--max-pixels)"},
        {kMaxSide, kMaxSide,
         "picture too large: 32767 x 32767 pixels, more than 268435456 (raise the limit with "
         "--max-pixels)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const Outcome o = CheckPictureSize(c.width, c.height);
        // This case must come before the nullptr test, because its reason is nullptr too and it
        // would otherwise count as accepted. Multiplying its sides would overflow 64 bits, so it
        // shows that huge sides are refused and not wrapped round to a small product.
        if (c.width == INT64_MAX) {
            EXPECT_FALSE(o.ok());
            // rfind with start position 0 can match only at the beginning, so this asks whether
            // the reason starts with the prefix.
            EXPECT_EQ(o.reason().rfind("picture too large: ", 0), 0u) << o.reason();
        } else if (c.reason == nullptr) {
            EXPECT_TRUE(o.ok()) << o.reason();
        } else {
            EXPECT_FALSE(o.ok());
            EXPECT_EQ(o.reason(), c.reason);
        }
    }
}

TEST_F(SlotTest, RaisingOrLoweringThePixelBudgetMovesTheLimit) {
    // With the budget at the square of the side limit, the largest picture the side limit permits
    // is accepted, though the default budget refuses it.
    SetPixelBudget(uint64_t{kMaxSide} * kMaxSide);
    const Outcome whole_range = CheckPictureSize(kMaxSide, kMaxSide);
    SetPixelBudget(12);
    // 4 x 3 is exactly 12 pixels and passes, since the budget is inclusive. 13 x 1 is one pixel
    // over.
    const Outcome at_budget = CheckPictureSize(4, 3);
    const Outcome over_budget = CheckPictureSize(13, 1);
    PictureBuffer refused;
    // AllocatePicture obeys the same budget: 15 pixels are refused and the buffer stays empty.
    const Outcome allocated = AllocatePicture(5, 3, refused);
    // The budget is shared by the whole program, so it is restored before the first check and
    // later tests see the default whatever the outcome.
    SetPixelBudget(kDefaultPixelBudget);
    EXPECT_TRUE(whole_range.ok()) << whole_range.reason();
    EXPECT_TRUE(at_budget.ok()) << at_budget.reason();
    EXPECT_EQ(over_budget.reason(),
              "picture too large: 13 x 1 pixels, more than 12 (raise the limit with --max-pixels)");
    EXPECT_FALSE(allocated.ok());
    EXPECT_FALSE(static_cast<bool>(refused));
}

TEST_F(SlotTest, MemoryLimitTurnsLargeAllocationsIntoOutOfMemory) {
    // The limit is in bytes and set to exactly what 100 x 100 pixels take. That request still
    // fits, while 101 x 100 needs 100 pixels more.
    SetPictureMemoryLimit(100 * 100 * sizeof(Colour));
    PictureBuffer small;
    PictureBuffer large;
    const Outcome fits = AllocatePicture(100, 100, small);
    const Outcome too_much = AllocatePicture(101, 100, large);
    // Lifted before the checks, as the limit would otherwise hold for later tests in the same run.
    SetPictureMemoryLimit(UINT64_MAX);
    EXPECT_TRUE(fits.ok());
    EXPECT_FALSE(too_much.ok());
    EXPECT_EQ(too_much.reason(), "out of memory");
    EXPECT_FALSE(static_cast<bool>(large));
}

TEST_F(SlotTest, EmptyAndInvalidSlotsAreHarmless) {
    ASSERT_TRUE(CreateSlot(kRenderImage, 3, 3));
    // One valid but empty slot, then the numbers just below and just above the valid range, then
    // the largest int.
    for (int slot : {kWorkImage, -1, kSlotCount, INT_MAX}) {
        SCOPED_TRACE(slot);
        EXPECT_FALSE(SlotPresent(slot));
        EXPECT_EQ(SlotWidth(slot), 0);
        EXPECT_EQ(SlotHeight(slot), 0);
        // Resizing needs an existing picture: on an empty slot it fails and does not create one.
        EXPECT_FALSE(ResizeSlot(slot, 10, 10));
        EXPECT_FALSE(SlotPresent(slot));
        FreeSlot(slot);
        // A good target is opened first so that the failed call has one to close. If it stayed
        // open, the box and line below would colour the render image.
        ASSERT_TRUE(BeginRaster(kRenderImage));
        EXPECT_FALSE(BeginRaster(slot));
        // The failed BeginRaster left nothing open: drawing changes nothing anywhere.
        FillBox(0, 0, 3, 3, kRed);
        DrawLine(0, 0, 3, 0, kRed);
        const Pixels p = SlotPicture(kRenderImage);
        // All 9 pixels of the 3 x 3 picture must still be zero.
        EXPECT_EQ(std::count(p.pixels.begin(), p.pixels.end(), Colour{0}), 9);
        EXPECT_EQ(SlotRaster(slot).pixels, nullptr);
    }
}

// Uses a picture of its own and no slot, so it needs no fixture to clean up. The view points into
// that picture, which has to stay alive while it is read.
TEST(RasterTest, ReadPixelOutsideThePictureReturnsAllBitsSet) {
    const Result<Picture> picture = CreatePicture(490, 300);
    ASSERT_TRUE(picture);
    const Raster r = picture->View();
    WritePixel(r, 489, 299, kBlue);
    EXPECT_EQ(ReadPixel(r, 489, 299), kBlue);
    EXPECT_EQ(ReadPixel(r, 0, 0), 0u);
    // Each edge is passed by one pixel, then by extreme values. With only an offset computed, x =
    // 490 could land on the start of the next row, so x and y must be checked separately.
    const struct {
        int x, y;
    } outside[] = {{490, 0}, {0, 300}, {-1, 0}, {0, -1}, {INT_MIN, INT_MIN}, {INT_MAX, 5}};
    for (const auto& o : outside) {
        SCOPED_TRACE(std::to_string(o.x) + "," + std::to_string(o.y));
        EXPECT_EQ(ReadPixel(r, o.x, o.y), kNoPixel);
        WritePixel(r, o.x, o.y, kRed);  // must not write anywhere
    }
    const Pixels p = testing::PixelsOf(r);
    // A stray write that wrapped into another row would leave a red pixel somewhere in the
    // picture.
    EXPECT_EQ(std::count(p.pixels.begin(), p.pixels.end(), kRed), 0);
}

TEST_F(SlotTest, FillBoxCoversExactlyItsRectangleClippedToThePicture) {
    const struct {
        // A box from (-2, -1) of size 3 x 2 spans columns -2 to 0 and rows -1 to 0, so only pixel
        // (0, 0) remains after clipping. From x = 9 with width INT_MAX the right edge does not fit
        // in an int. From INT_MIN with the same width the box ends at -1, left of the picture. A
        // negative width draws nothing and is not mirrored.
        int x, y, width, height;
        const char* expected;
    } cases[] = {
        {0, 0, 10, 6, "##########\n##########\n##########\n##########\n##########\n##########\n"},
        {2, 1, 3, 2, "..........\n..###.....\n..###.....\n..........\n..........\n..........\n"},
        {-2, -1, 3, 2, "#.........\n..........\n..........\n..........\n..........\n..........\n"},
        {8, 5, 100, 100,
         "..........\n..........\n..........\n..........\n..........\n........##\n"},
        {9, 0, INT_MAX, 1,
         ".........#\n..........\n..........\n..........\n..........\n..........\n"},
        {INT_MIN, 2, INT_MAX, 1,
         "..........\n..........\n..........\n..........\n..........\n..........\n"},
        {3, 3, 0, 2, "..........\n..........\n..........\n..........\n..........\n..........\n"},
        {3, 3, -2, 2, "..........\n..........\n..........\n..........\n..........\n..........\n"},
        {10, 0, 5, 5, "..........\n..........\n..........\n..........\n..........\n..........\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " " +
                     std::to_string(c.width) + "x" + std::to_string(c.height));
        // A new black picture for each case, so marks from the case before cannot show up in the
        // text.
        ASSERT_TRUE(CreateSlot(kRenderImage, 10, 6));
        ASSERT_TRUE(BeginRaster(kRenderImage));
        FillBox(c.x, c.y, c.width, c.height, kRed);
        EXPECT_EQ(Marked(kRed), c.expected);
        EndRaster();
    }
}

TEST_F(SlotTest, FillBoxOverTheWholePreviewCanvasCoversEveryPixel) {
    ASSERT_TRUE(CreateSlot(kPreviewCanvas, 490, 300));
    ASSERT_TRUE(BeginRaster(kPreviewCanvas));
    FillBox(0, 0, 490, 300, kBlue);
    EndRaster();
    const Pixels p = SlotPicture(kPreviewCanvas);
    EXPECT_EQ(std::count(p.pixels.begin(), p.pixels.end(), kBlue), 490 * 300);
}

TEST_F(SlotTest, DrawLineLeavesOutItsEndPoint) {
    const struct {
        // dx and dy are the distance to the end point, not its position. From (5, 2) by -3 the
        // line paints columns 5, 4 and 3 and stops before 2. From x = -3 by 5 it covers -3 to 1,
        // of which 0 and 1 are visible. A line of length zero paints nothing, since its start is
        // also the end point that is left out.
        int x, y, dx, dy;
        const char* expected;
    } cases[] = {
        {0, 0, 9, 0, "#########.\n..........\n..........\n..........\n..........\n..........\n"},
        {1, 1, 0, 4, "..........\n.#........\n.#........\n.#........\n.#........\n..........\n"},
        {5, 2, -3, 0, "..........\n..........\n...###....\n..........\n..........\n..........\n"},
        {2, 5, 0, -2, "..........\n..........\n..........\n..........\n..#.......\n..#.......\n"},
        {0, 0, 3, 3, "#.........\n.#........\n..#.......\n..........\n..........\n..........\n"},
        {-3, 4, 5, 0, "..........\n..........\n..........\n..........\n##........\n..........\n"},
        {7, 0, 0, INT_MAX,
         ".......#..\n.......#..\n.......#..\n.......#..\n.......#..\n.......#..\n"},
        {4, 4, 0, 0, "..........\n..........\n..........\n..........\n..........\n..........\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " by " +
                     std::to_string(c.dx) + "," + std::to_string(c.dy));
        ASSERT_TRUE(CreateSlot(kRenderImage, 10, 6));
        ASSERT_TRUE(BeginRaster(kRenderImage));
        DrawLine(c.x, c.y, c.dx, c.dy, kRed);
        EXPECT_EQ(Marked(kRed), c.expected);
        EndRaster();
    }
}

TEST_F(SlotTest, DrawLineAcrossThePreviewCanvasStopsBeforeTheLastColumn) {
    ASSERT_TRUE(CreateSlot(kPreviewCanvas, 490, 300));
    ASSERT_TRUE(BeginRaster(kPreviewCanvas));
    // Running 489 to the right from column 0 paints columns 0 to 488. The last column, 489, and
    // the row below must stay black.
    DrawLine(0, 0, 489, 0, kRed);
    const Raster canvas = SlotRaster(kPreviewCanvas);
    EXPECT_EQ(ReadPixel(canvas, 0, 0), kRed);
    EXPECT_EQ(ReadPixel(canvas, 488, 0), kRed);
    EXPECT_EQ(ReadPixel(canvas, 489, 0), 0u);
    EXPECT_EQ(ReadPixel(canvas, 0, 1), 0u);
}

TEST_F(SlotTest, DrawSlotCopiesTheWholeSourceClippedAndOpaque) {
    MakePattern(kWorkImage, 4, 3);
    const Pixels source = SlotPicture(kWorkImage);
    const struct {
        int x, y;
    } offsets[] = {{0, 0}, {3, 2}, {-2, -1}, {8, 4}, {10, 6}, {-4, 0}, {INT_MIN, INT_MAX}};
    // Offset (8, 4) leaves only the top left 2 x 2 of the source visible, and (-2, -1) only its
    // bottom right 2 x 2. (10, 6) and (-4, 0) put it just outside, so nothing may change.
    for (const auto& o : offsets) {
        SCOPED_TRACE(std::to_string(o.x) + "," + std::to_string(o.y));
        ASSERT_TRUE(CreateSlot(kRenderImage, 10, 6));
        ASSERT_TRUE(BeginRaster(kRenderImage));
        // The red ground shows which pixels were left alone. The pattern cannot contain it,
        // because its red part is at most 3 * 7 = 21.
        FillBox(0, 0, 10, 6, kRed);
        DrawSlot(kWorkImage, o.x, o.y);
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 10; ++x) {
                // Widened before subtracting, because x - INT_MIN does not fit in an int.
                const int64_t sx = int64_t{x} - o.x;
                const int64_t sy = int64_t{y} - o.y;
                // Only pixels that map back into the 4 x 3 source change. The pattern's pixel (0,
                // 0) has all three colour parts zero and must still replace the red, so black is
                // not treated as transparent.
                const bool inside = sx >= 0 && sy >= 0 && sx < 4 && sy < 3;
                const Colour want =
                    inside ? source.At(static_cast<int>(sx), static_cast<int>(sy)) : kRed;
                ASSERT_EQ(ReadPixel(SlotRaster(kRenderImage), x, y), want)
                    << "at " << x << "," << y;
            }
        }
        EndRaster();
    }
}

TEST_F(SlotTest, DrawSlotOfItselfOrOfAnEmptySlot) {
    MakePattern(kRenderImage, 6, 5);
    const Pixels before = SlotPicture(kRenderImage);
    ASSERT_TRUE(BeginRaster(kRenderImage));
    DrawSlot(kWorkImage, 0, 0);  // empty: nothing drawn
    EXPECT_EQ(SlotPicture(kRenderImage).pixels, before.pixels);
    // Onto itself, shifted down and right: every copied pixel comes from the picture as it
    // was before the copy, not from rows already overwritten.
    DrawSlot(kRenderImage, 1, 2);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 6; ++x) {
            // Row 4 must come from the old row 2. A plain copy from top to bottom would already
            // have replaced row 2 with row 0. Column 0 and rows 0 and 1 are outside the shifted
            // copy and keep their old pixels.
            const Colour want = (x >= 1 && y >= 2) ? before.At(x - 1, y - 2) : before.At(x, y);
            ASSERT_EQ(ReadPixel(SlotRaster(kRenderImage), x, y), want) << "at " << x << "," << y;
        }
    }
}

TEST_F(SlotTest, BeginRasterSwitchesTargetsAndEndingOrFreeingTheTargetClosesIt) {
    // This also reads a slot after it was freed, so it relies on an empty slot giving no pixels to
    // count.
    const auto holds = [](int slot, Colour c) {
        const Pixels p = SlotPicture(slot);
        return std::count(p.pixels.begin(), p.pixels.end(), c) != 0;
    };
    // Whether a box drawn now lands in either picture.
    const auto drawn_anywhere = [&holds](Colour c) {
        // The box stays in the picture once it is drawn, so the one call expected to succeed has
        // to come last. After it, blue would be found whether or not a target was open.
        FillBox(0, 0, 3, 3, c);
        return holds(kPreviewCanvas, c) || holds(kRenderImage, c);
    };
    ASSERT_TRUE(CreateSlot(kPreviewCanvas, 2, 2));
    ASSERT_TRUE(CreateSlot(kRenderImage, 3, 3));
    ASSERT_TRUE(BeginRaster(kPreviewCanvas));
    ASSERT_TRUE(BeginRaster(kRenderImage));
    // Pixel (2, 2) exists in the 3 x 3 render image but not in the 2 x 2 canvas, so the second
    // BeginRaster must have replaced the first target.
    FillBox(2, 2, 1, 1, kRed);
    EXPECT_EQ(SlotPicture(kRenderImage).At(2, 2), kRed);
    EXPECT_EQ(SlotPicture(kPreviewCanvas).At(1, 1), 0u);
    // A failed BeginRaster still closes the open target.
    EXPECT_FALSE(BeginRaster(kWorkImage));
    EXPECT_FALSE(drawn_anywhere(kBlue));
    ASSERT_TRUE(BeginRaster(kRenderImage));
    EndRaster();
    EXPECT_FALSE(drawn_anywhere(kBlue));
    ASSERT_TRUE(BeginRaster(kRenderImage));
    FreeSlot(kRenderImage);
    EXPECT_FALSE(drawn_anywhere(kBlue));
    // A new picture in the freed slot is not open either, until it is begun.
    ASSERT_TRUE(CreateSlot(kRenderImage, 3, 3));
    EXPECT_FALSE(drawn_anywhere(kBlue));
    ASSERT_TRUE(BeginRaster(kRenderImage));
    // The same box now appears, which shows that the earlier misses came from the closed target
    // and not from the box itself.
    EXPECT_TRUE(drawn_anywhere(kBlue));
}

TEST_F(SlotTest, ResizeSlotToTheSameSizeOrBelowOneLeavesThePictureAlone) {
    MakePattern(kWorkImage, 7, 5);
    const Pixels before = SlotPicture(kWorkImage);
    // Kept only for comparing addresses: a resize to the same size must succeed without moving the
    // picture to other memory.
    const Colour* memory = SlotRaster(kWorkImage).pixels;
    EXPECT_TRUE(ResizeSlot(kWorkImage, 7, 5));
    EXPECT_EQ(SlotRaster(kWorkImage).pixels, memory);
    const struct { int width, height; } refused[] = {{0, 5}, {7, 0}, {-1, -1}, {kMaxSide + 1, 5}};
    for (const auto& c : refused) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        // Unlike a refused CreateSlot, a refused resize keeps the old size and, as checked after
        // the loop, the old pixels.
        EXPECT_FALSE(ResizeSlot(kWorkImage, c.width, c.height));
        EXPECT_EQ(SlotWidth(kWorkImage), 7);
        EXPECT_EQ(SlotHeight(kWorkImage), 5);
    }
    EXPECT_EQ(SlotPicture(kWorkImage).pixels, before.pixels);
}

TEST_F(SlotTest, ResizeSlotKeepsTheFormatOfThePictureItReplaces) {
    // The table resizes as ResizePicture does, which keeps the picture's format.
    const Result<Picture> canvas = CreatePicture(8, 8);
    ASSERT_TRUE(canvas);
    const Result<Picture> small_canvas = ResizePicture(*canvas, 3, 5);
    ASSERT_TRUE(small_canvas);
    EXPECT_TRUE(small_canvas->screen_format);
    EXPECT_EQ(small_canvas->depth, 32);
    ASSERT_TRUE(CreateSlot(kPreviewCanvas, 8, 8));
    ASSERT_TRUE(ResizeSlot(kPreviewCanvas, 3, 5));
    EXPECT_EQ(SlotWidth(kPreviewCanvas), 3);
    EXPECT_EQ(SlotHeight(kPreviewCanvas), 5);

    // A 2 x 1 24-bit Targa file: a picture from a file keeps its depth, flag clear.
    testing::ByteWriter tga;
    // Type 2 is uncompressed true colour, and 0x20 in the last header byte says that rows run from
    // top to bottom.
    tga.U8(0).U8(0).U8(2).Zeros(9).U16(2).U16(1).U8(24).U8(0x20);
    // Targa stores blue, green, red, so these bytes are one red pixel followed by one blue pixel.
    tga.U8(0).U8(0).U8(255).U8(255).U8(0).U8(0);
    const Result<Picture> loaded = testing::LoadBytes(tga.bytes);
    ASSERT_TRUE(loaded) << loaded.reason();
    const Result<Picture> widened = ResizePicture(*loaded, 4, 2);
    ASSERT_TRUE(widened);
    EXPECT_FALSE(widened->screen_format);
    EXPECT_EQ(widened->depth, 24);
    ASSERT_TRUE(StoreLoaded(kWorkImage, testing::LoadBytes(tga.bytes)));
    ASSERT_TRUE(ResizeSlot(kWorkImage, 4, 2));
    const Pixels p = SlotPicture(kWorkImage);
    // Resizing in the slot must give the same pixels as ResizePicture on its own. From 2 x 1 to 4
    // x 2 each source pixel becomes a 2 x 2 block: columns 0 and 1 are red, 2 and 3 blue, with no
    // mixing where they meet.
    EXPECT_EQ(p.pixels, testing::PixelsOf(widened).pixels);
    EXPECT_EQ(p.At(0, 0), kRed);
    EXPECT_EQ(p.At(1, 1), kRed);
    EXPECT_EQ(p.At(2, 0), kBlue);
    EXPECT_EQ(p.At(3, 1), kBlue);
}

// The window keeps a load made anywhere by StoreLoaded.
class StoreLoadedTest : public SlotTest {
  protected:
    // GoogleTest builds a new fixture object for each test, so tests do not share a directory
    // through this member.
    testing::TempDir dir_;
};

TEST_F(StoreLoadedTest, AFailedLoadEmptiesTheSlotAndSaysWhy) {
    const auto missing = dir_ / "missing.png";
    const auto folder = dir_ / "folder.bmp";
    const auto empty = dir_ / "empty.jpg";
    const auto text = dir_ / "notes.tga";
    const auto pipe = dir_ / "pipe.png";
    std::filesystem::create_directories(folder);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    testing::WriteFile(empty, {});
    testing::WriteFile(text, {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
    // A sparse file past the largest picture file: refused from its size, never read.
    const auto huge = dir_ / "huge.gif";
    testing::WriteFile(huge, {'G', 'I', 'F', '8', '9', 'a'});
    // One byte past the limit is enough to be refused. Growing the file this way sets its size
    // without writing the bytes.
    std::filesystem::resize_file(huge, PictureFileLimit() + 1);
    // Shifting right by 20 turns bytes into whole MiB. The string is a named variable because the
    // table below keeps only a pointer to its characters.
    const std::string too_large = "more than " + std::to_string(PictureFileLimit() >> 20) +
                                  " MiB, more than any picture within the pixel budget needs" +
                                  kRaisePixelBudgetHint;
    const struct {
        std::filesystem::path path;
        const char* reason;
    } cases[] = {
        {missing, "file not found"},
        {dir_ / "no-such-folder" / "x.bmp", "file not found"},
        {folder, "it is a folder"},
        {empty, "the file is empty"},
        {text, "not a picture in a supported format"},
        {"/dev/zero", "not a regular file"},
        {pipe, "not a regular file"},  // opened without waiting for a writer
        {huge, too_large.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        ASSERT_TRUE(CreateSlot(kWorkImage, 5, 5));
        // The file is loaded twice: this result is kept to read its reason, and a second one is
        // handed to StoreLoaded. Both the result and LastLoadError must give the same text.
        const Result<Picture> failed = LoadPicture(c.path.string());
        EXPECT_EQ(failed.reason(), c.reason);
        EXPECT_FALSE(StoreLoaded(kWorkImage, LoadPicture(c.path.string())));
        EXPECT_FALSE(SlotPresent(kWorkImage));
        EXPECT_EQ(SlotWidth(kWorkImage), 0);
        EXPECT_EQ(LastLoadError(), c.reason);
    }
}

TEST_F(StoreLoadedTest, AnUnreadableFileIsReportedAsPermissionDenied) {
    // File permissions do not stop root from reading, so the load would fail for another reason
    // and the check could not hold.
    if (::geteuid() == 0) GTEST_SKIP() << "running as root, which reads every file";
    const auto locked = dir_ / "locked.bmp";
    testing::WriteFile(locked, {'B', 'M'});
    ::chmod(locked.c_str(), 0);
    EXPECT_FALSE(StoreLoaded(kWorkImage, LoadPicture(locked.string())));
    EXPECT_EQ(LastLoadError(), "permission denied");
}

TEST_F(StoreLoadedTest, ASuccessfulLoadClearsTheLastErrorAndReplacesThePicture) {
    const auto path = dir_ / "one.tga";
    testing::ByteWriter tga;
    // A picture of one pixel whose bytes 1, 2, 3 are blue, green and red, hence MakeColour(3, 2,
    // 1) below.
    tga.U8(0).U8(0).U8(2).Zeros(9).U16(1).U16(1).U8(24).U8(0).U8(1).U8(2).U8(3);
    testing::WriteFile(path, tga.bytes);
    // Fails on purpose, so that there is an error for the successful load to clear.
    EXPECT_FALSE(StoreLoaded(kWorkImage, LoadPicture((dir_ / "missing").string())));
    ASSERT_TRUE(CreateSlot(kWorkImage, 9, 9));
    Result<Picture> loaded = LoadPicture(path.string());
    EXPECT_FALSE(loaded->screen_format);
    // StoreLoaded takes the result by move, so the format flag is read from it before this call.
    ASSERT_TRUE(StoreLoaded(kWorkImage, std::move(loaded)));
    EXPECT_EQ(LastLoadError(), "");
    EXPECT_EQ(SlotWidth(kWorkImage), 1);
    EXPECT_EQ(SlotPicture(kWorkImage).At(0, 0), MakeColour(3, 2, 1));
}

// The size probe keeps its last answer for an unchanged file; a file written anew, a pixel
// budget changed or another path must be probed again.
TEST_F(StoreLoadedTest, ProbedSizesFollowAFileThatChangesAndThePixelBudget) {
    const auto targa = [](uint32_t width, uint32_t height) {
        testing::ByteWriter tga;
        tga.U8(0).U8(0).U8(2).Zeros(9).U16(width).U16(height).U8(24).U8(0);
        // Three bytes per pixel, so 6 x 4 and 4 x 6 both need 72 bytes and give files of equal
        // length.
        tga.Zeros(width * height * 3);
        return tga.bytes;
    };
    const auto path = (dir_ / "picture.tga").string();
    const auto other = (dir_ / "other.tga").string();
    testing::WriteFile(path, targa(6, 4));
    testing::WriteFile(other, targa(3, 8));
    PictureSize size;
    ASSERT_TRUE(ProbePictureFile(path, size));
    // The inner parentheses are needed because the preprocessor would take the comma between the
    // braces as the end of a macro argument.
    EXPECT_EQ(size, (PictureSize{6, 4}));
    // Nothing changed since the first probe, so the kept answer may serve here and must be the
    // same.
    ASSERT_TRUE(ProbePictureFile(path, size));
    EXPECT_EQ(size, (PictureSize{6, 4}));
    // The same number of bytes, another shape, saved beside it and renamed over it as programs
    // save files: another inode.
    testing::WriteFile(path + ".new", targa(4, 6));
    std::filesystem::rename(path + ".new", path);
    ASSERT_TRUE(ProbePictureFile(path, size));
    EXPECT_EQ(size, (PictureSize{4, 6}));
    ASSERT_TRUE(ProbePictureFile(other, size));
    EXPECT_EQ(size, (PictureSize{3, 8}));
    // 3 x 8 is 24 pixels, over a budget of 20. The path was probed just before with success, so a
    // kept answer must not hide the new limit.
    SetPixelBudget(20);
    const Outcome refused = ProbePictureFile(other, size);
    SetPixelBudget(kDefaultPixelBudget);
    EXPECT_FALSE(refused);
    // A refused probe also resets the size, so the caller is not left with the 3 x 8 from before.
    EXPECT_EQ(size, (PictureSize{}));
    std::filesystem::remove(other);
    // The file is gone, so no earlier answer for this path may be returned.
    EXPECT_EQ(ProbePictureFile(other, size).reason(), "file not found");
}

}  // namespace
}  // namespace glyphcast
