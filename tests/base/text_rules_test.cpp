/*
 * Runs the text and number helpers on fixed inputs with known results, and checks that a tick
 * difference holds when the 32-bit counter wraps.
 */
#include "base/text_rules.h"

#include <gtest/gtest.h>

#include "base/tick_counter.h"

namespace glyphcast {
namespace {

// Blanks and one sign may lead, reading stops at the first character that does not fit, and values
// out of range are clamped to the int32_t limits. "- 5" gives 0 because a blank follows the sign.
TEST(NumericValue, ReadsLikeTheSettingsFields) {
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {
        {"", 0},
        {"abc", 0},
        {"30", 30},
        {"007", 7},
        {" \t 12x", 12},
        {"+5", 5},
        {"-5", -5},
        {"- 5", 0},
        {"1 2", 1},
        {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
    };
    for (const Case& c : cases) EXPECT_EQ(NumericValue(c.text), c.value) << '"' << c.text << '"';
}

TEST(FileNameParts, FollowTheLastSeparatorAndDot) {
    EXPECT_EQ(FilePart("/home/ann/pic.jpg"), "pic.jpg");
    EXPECT_EQ(FilePart("C:\\my.dir\\picture"), "picture");
    EXPECT_EQ(FilePart("\"quoted name.png\" rest"), "quoted name.png");
    EXPECT_EQ(FilePart("plain"), "plain");
    EXPECT_EQ(ExtensionPart("C:\\my.dir\\picture"), "");
    EXPECT_EQ(ExtensionPart("/tmp/my.dir/picture"), "");
    EXPECT_EQ(ExtensionPart("art.tar.gz"), "gz");
    EXPECT_EQ(ExtensionPart("art."), "");
    EXPECT_EQ(ExtensionPart("/a/b/page.htm"), "htm");
}

TEST(NumberTexts, HaveNoLeadingZeros) {
    EXPECT_EQ(DecimalText(0), "0");
    EXPECT_EQ(DecimalText(-42), "-42");
    EXPECT_EQ(HexText(0), "0");
    EXPECT_EQ(HexText(0x0AC8FF), "AC8FF");
    EXPECT_EQ(RightJustified(HexText(0x0A), 2, '0'), "0A");
    // The width is also a limit: longer text keeps its first characters.
    EXPECT_EQ(RightJustified("12345", 3, ' '), "123");
}

TEST(TickCounter, ElapsedTimeSurvivesAWrap) {
    // 0xFFFFFFF0 + 0x30 wraps to 0x20, and 0x20 - 0xFFFFFFF0 in uint32_t is 0x30 again.
    uint32_t now = 0xFFFFFFF0u;
    SetTickSourceForTesting([&now] { return now; });
    uint32_t start = TickCount();
    now += 0x30;  // wraps past zero
    EXPECT_EQ(TicksSince(start, TickCount()), 0x30u);
    // The source refers to the local now, so it must be replaced before the test returns.
    SetTickSourceForTesting(nullptr);
}

}  // namespace
}  // namespace glyphcast
