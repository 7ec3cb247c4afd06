// Terminal output: the colour escapes at each depth, how "auto" reads the environment, and the
// bytes of whole lines.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "convert/ansi_colour.h"
#include "convert/ascii_document.h"
#include "convert_test_support.h"

namespace glyphcast {
namespace {

using convert_testing::ReadAll;
using convert_testing::RecordingHost;
using convert_testing::TempFolderTest;

// Compares the text that the colour functions and the document writer produce with literal
// expected bytes. Tables of cases first check single escapes, then the depth chosen from a
// simulated environment, and then whole documents that are written to a temporary folder and read
// back. The document cases rely on the same escapes as the first table, so a change in colour
// mapping shows up in both places.
TEST(AnsiColourTest, PureColoursAtEachDepth) {
    // The 256-colour cube is numbered 16 + 36r + 6g + b with steps 0 to 5. Pure red is 16 + 36 * 5
    // = 196, and channel 128 is nearest to level 135, step 2, so dark red is 16 + 72 = 88. With 16
    // colours, pure blue expects the normal code 34 although red and green expect the bright 91
    // and 92.
    const struct {
        const char* name;
        Colour colour;
        std::string truecolour, palette256, palette16;
    } cases[] = {
        {"red", MakeColour(255, 0, 0), "\x1b[38;2;255;0;0m", "\x1b[38;5;196m", "\x1b[91m"},
        {"green", MakeColour(0, 255, 0), "\x1b[38;2;0;255;0m", "\x1b[38;5;46m", "\x1b[92m"},
        {"blue", MakeColour(0, 0, 255), "\x1b[38;2;0;0;255m", "\x1b[38;5;21m", "\x1b[34m"},
        {"white", MakeColour(255, 255, 255), "\x1b[38;2;255;255;255m", "\x1b[38;5;231m",
         "\x1b[97m"},
        {"black", MakeColour(0, 0, 0), "\x1b[38;2;0;0;0m", "\x1b[38;5;16m", "\x1b[30m"},
        {"yellow", MakeColour(255, 255, 0), "\x1b[38;2;255;255;0m", "\x1b[38;5;226m", "\x1b[93m"},
        // Greys between the cube's levels go to the grey ramp (232 + (v - 8) / 10).
        {"mid grey", MakeColour(128, 128, 128), "\x1b[38;2;128;128;128m", "\x1b[38;5;244m",
         "\x1b[90m"},
        {"dark grey", MakeColour(90, 90, 90), "\x1b[38;2;90;90;90m", "\x1b[38;5;240m", "\x1b[90m"},
        {"dark red", MakeColour(128, 0, 0), "\x1b[38;2;128;0;0m", "\x1b[38;5;88m", "\x1b[31m"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ForegroundEscape(c.colour, ColourDepth::kTrue), c.truecolour) << c.name;
        EXPECT_EQ(ForegroundEscape(c.colour, ColourDepth::k256), c.palette256) << c.name;
        EXPECT_EQ(ForegroundEscape(c.colour, ColourDepth::k16), c.palette16) << c.name;
        EXPECT_EQ(ForegroundEscape(c.colour, ColourDepth::kNone), "") << c.name;
    }
}

TEST(AnsiColourTest, AutoReadsTheEnvironmentAndAChoiceOverridesIt) {
    using Environment = std::map<std::string, std::string>;
    // The cases fix the precedence: a filled NO_COLOR beats COLORTERM, and COLORTERM beats TERM.
    // An unrecognised COLORTERM such as "yes" falls through to TERM, and with no hint at all the
    // answer is 16 colours.
    const struct {
        Environment environment;
        ColourDepth depth;
    } cases[] = {
        {{}, ColourDepth::k16},
        {{{"TERM", "xterm"}}, ColourDepth::k16},
        {{{"TERM", "xterm-256color"}}, ColourDepth::k256},
        {{{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}}, ColourDepth::kTrue},
        {{{"COLORTERM", "24bit"}}, ColourDepth::kTrue},
        {{{"COLORTERM", "yes"}, {"TERM", "screen-256color"}}, ColourDepth::k256},
        {{{"NO_COLOR", "1"}, {"COLORTERM", "truecolor"}}, ColourDepth::kNone},
        // NO_COLOR counts only when it holds something.
        {{{"NO_COLOR", ""}, {"COLORTERM", "truecolor"}}, ColourDepth::kTrue},
    };
    for (const auto& c : cases) {
        // An unset variable reads as an empty string, so the resolver cannot tell it from one that
        // is set but empty.
        auto lookup = [&c](const char* name) {
            auto found = c.environment.find(name);
            return found == c.environment.end() ? std::string() : found->second;
        };
        EXPECT_EQ(ResolveColourDepth(ColourChoice::kAuto, lookup), c.depth)
            << c.environment.size() << " variables";
    }

    // With this lookup kAuto would give no colour, so the first three results below show that an
    // explicit choice ignores the environment.
    auto noColour = [](const char* name) { return std::string(name) == "NO_COLOR" ? "1" : ""; };
    EXPECT_EQ(ResolveColourDepth(ColourChoice::k256, noColour), ColourDepth::k256);
    EXPECT_EQ(ResolveColourDepth(ColourChoice::kTrue, noColour), ColourDepth::kTrue);
    EXPECT_EQ(ResolveColourDepth(ColourChoice::k16, noColour), ColourDepth::k16);
    EXPECT_EQ(ResolveColourDepth(ColourChoice::kNone, noColour), ColourDepth::kNone);

    EXPECT_EQ(ParseColourChoice("truecolor"), ColourChoice::kTrue);
    EXPECT_EQ(ParseColourChoice("256"), ColourChoice::k256);
    EXPECT_EQ(ParseColourChoice("none"), ColourChoice::kNone);
    // "24bit" is a COLORTERM value only; as a choice it is refused with nullopt.
    EXPECT_EQ(ParseColourChoice("24bit"), std::nullopt);
}

// White, a grey of level 90, (10, 200, 255) of level 149; black, pure red, pure blue, red.
Colour AnsiPixel(int x, int y) {
    // Indexed row first, with x from 0 to 3 and y from 0 to 1. Each row holds two equal
    // neighbours, which must share one escape.
    static const Colour pixels[2][4] = {
        {MakeColour(255, 255, 255), MakeColour(90, 90, 90), MakeColour(10, 200, 255),
         MakeColour(10, 200, 255)},
        {MakeColour(0, 0, 0), MakeColour(255, 0, 0), MakeColour(255, 0, 0), MakeColour(0, 0, 255)},
    };
    return pixels[y][x];
}

class AnsiDocumentTest : public TempFolderTest {};

TEST_F(AnsiDocumentTest, LinesCarryColoursOnlyWhenTheyChangeAndEndWithAReset) {
    const std::string source = WriteBmp("small.bmp", 4, 2, AnsiPixel).string();
    const std::string output = Path("out").string();
    // Mode 2 colours the ramp characters, while mode 3 repeats fixedChar in each cell. In the
    // second row, red covers two cells, so one escape precedes "&&". Without colour even the
    // closing reset is absent.
    const struct {
        const char* name;
        int mode;
        ColourDepth depth;
        // A string, because one character may take several bytes: the block in the last case is
        // three bytes of UTF-8, written unchanged.
        std::string fixedChar;
        std::string expected;
    } cases[] = {
        {"mode 1 has no colour", 1, ColourDepth::kTrue, "W", ".&**\n#&&R\n"},
        {"no colour", 2, ColourDepth::kNone, "W", ".&**\n#&&R\n"},
        {"mode 2, truecolour", 2, ColourDepth::kTrue, "W",
         "\x1b[38;2;255;255;255m.\x1b[38;2;90;90;90m&\x1b[38;2;10;200;255m**\x1b[0m\n"
         "\x1b[38;2;0;0;0m#\x1b[38;2;255;0;0m&&\x1b[38;2;0;0;255mR\x1b[0m\n"},
        {"mode 3, 256 colours", 3, ColourDepth::k256, "W",
         "\x1b[38;5;231mW\x1b[38;5;240mW\x1b[38;5;45mWW\x1b[0m\n"
         "\x1b[38;5;16mW\x1b[38;5;196mWW\x1b[38;5;21mW\x1b[0m\n"},
        {"mode 3, 16 colours, a wide character", 3, ColourDepth::k16, "\xE2\x96\x88",
         "\x1b[97m\xE2\x96\x88\x1b[90m\xE2\x96\x88\x1b[36m\xE2\x96\x88\xE2\x96\x88\x1b[0m\n"
         "\x1b[30m\xE2\x96\x88\x1b[91m\xE2\x96\x88\xE2\x96\x88\x1b[34m\xE2\x96\x88\x1b[0m\n"},
    };
    for (const auto& c : cases) {
        RecordingHost host;
        host.fixedChar = c.fixedChar;
        DocumentSettings settings;
        // Zero keeps the picture's own size, so the 4 x 2 bitmap gives exactly 4 x 2 cells.
        settings.sample.percentage = 0;
        settings.colours = c.depth;
        // The line end of files does not reach a terminal.
        settings.newline = Newline::kCrLf;
        // All cases write to the same path, so a failed write has to stop the test before the
        // previous case's bytes are compared.
        ASSERT_TRUE(WriteAsciiDocument(output, source, settings,
                                       static_cast<ConversionMode>(c.mode), AsciiTarget::kAnsi,
                                       host))
            << c.name;
        EXPECT_EQ(ReadAll(output), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace glyphcast
