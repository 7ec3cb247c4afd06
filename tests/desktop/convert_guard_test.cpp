// The window's size guard: which outputs it holds to the limit, and the refusals it words,
// each naming a percentage that really is the largest one below the refused size that fits.

#include <gtest/gtest.h>

#include <string>

#include "app/convert_guard.h"
#include "app/window_run_host.h"
#include "convert/sample_grid.h"
#include "image/picture_buffer.h"
#include "render/glyph_picture_size.h"

namespace glyphcast {
namespace {

// The percentage at the end of "... Choose a size of at most N %.", or -1.
int32_t NamedPercentage(const std::string& message) {
    const std::string lead = "Choose a size of at most ";
    const size_t at = message.rfind(lead);
    if (at == std::string::npos || !message.ends_with(" %.")) return -1;
    return std::stoi(message.substr(at + lead.size()));
}

TEST(ConvertGuard, OnlyPictureFormatsAreHeldToTheOutputLimit) {
    const struct {
        int32_t format;
        bool picture;
    } cases[] = {{-1, false}, {0, false}, {1, false}, {2, true}, {3, true}, {4, true}, {5, false}};
    for (const auto& test : cases) {
        EXPECT_EQ(IsPictureFormat(test.format), test.picture) << test.format;
    }
}

TEST(ConvertGuard, GlyphPictureRefusalNamesTheLargestSmallerSizeThatFits) {
    const struct {
        int32_t width, height, percentage, pitch_x, pitch_y;
    } cases[] = {
        {6028, 3391, 30, 9, 9},  // the default settings and a large photo
        {1000, 500, 999, 9, 9},  // the largest percentage the field takes
        {1000, 500, 10, 99, 9},  // wide distances
        {300, 20000, 50, 9, 9},  // too high, not too wide
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::to_string(test.width) + " x " + std::to_string(test.height) + " at " +
                     std::to_string(test.percentage));
        const std::string refusal = GlyphPictureRefusal(test.width, test.height, test.percentage,
                                                        test.pitch_x, test.pitch_y);
        ASSERT_FALSE(refusal.empty());
        EXPECT_EQ(
            refusal.rfind(
                "At " + std::to_string(test.percentage) + " % the picture of glyphs would be ", 0),
            0u)
            << refusal;
        const int32_t fits = NamedPercentage(refusal);
        ASSERT_GT(fits, 0) << refusal;
        ASSERT_LT(fits, test.percentage);
        EXPECT_TRUE(
            GlyphPictureRefusal(test.width, test.height, fits, test.pitch_x, test.pitch_y).empty());
        for (int32_t above = fits + 1; above <= test.percentage; ++above) {
            EXPECT_FALSE(
                GlyphPictureRefusal(test.width, test.height, above, test.pitch_x, test.pitch_y)
                    .empty())
                << above;
        }
    }
}

TEST(ConvertGuard, GlyphPictureRefusalNamesTheDistancesWhenNoSizeFits) {
    // Sides under 100 pixels are never scaled, so only smaller distances can help.
    const std::string refusal = GlyphPictureRefusal(99, 99, 30, 99, 99);
    EXPECT_NE(refusal.find("No size fits with character distances of 99 and 99; choose smaller "
                           "distances."),
              std::string::npos)
        << refusal;
    EXPECT_TRUE(GlyphPictureRefusal(99, 99, 30, 9, 9).empty());
}

TEST(ConvertGuard, WorkingPictureAboveTheBudgetNamesASmallerSizeForEveryOutput) {
    // 6028 x 3391 at 400 % is 24080 x 13560 pixels to convert, above 2^28.
    ASSERT_EQ(PixelBudget(), kDefaultPixelBudget);
    const std::string refusal = WorkingPictureRefusal(6028, 3391, 400);
    ASSERT_FALSE(refusal.empty());
    EXPECT_EQ(refusal.find("--max-pixels"), std::string::npos);
    const int32_t fits = NamedPercentage(refusal);
    ASSERT_GT(fits, 0) << refusal;
    EXPECT_TRUE(WorkingPictureRefusal(6028, 3391, fits).empty());
    EXPECT_FALSE(WorkingPictureRefusal(6028, 3391, fits + 1).empty());
    EXPECT_TRUE(WorkingPictureRefusal(6028, 3391, 30).empty());
}

TEST(ConvertGuard, CoreAdviceForTheConverterBecomesTheWindowsOwn) {
    const std::string budget = "picture too large: 20000 x 20000 pixels, more than 268435456" +
                               std::string(kRaisePixelBudgetHint);
    EXPECT_EQ(WindowReason(budget, "choose a smaller picture"),
              "picture too large: 20000 x 20000 pixels, more than 268435456; choose a smaller "
              "picture");
    const std::string memory =
        "progressive JPEG file needs 1.6 GB to decode, more than the "
        "256 MB limit" +
        std::string(kRaiseDecodeMemoryHint);
    EXPECT_EQ(WindowReason(memory, "choose a smaller picture"),
              "progressive JPEG file needs 1.6 GB to decode, more than the 256 MB limit; choose a "
              "smaller picture");
    EXPECT_EQ(WindowReason("file not found", "choose a smaller size"), "file not found");
}

}  // namespace
}  // namespace glyphcast
