// The complete HTML page and the line ends of text and HTML files.

#include "convert/html_page.h"

#include <gtest/gtest.h>

#include <string>

#include "convert/ascii_document.h"
#include "convert_test_support.h"

namespace glyphcast {
namespace {

using convert_testing::ReadAll;
using convert_testing::RecordingHost;
using convert_testing::TempFolderTest;

// White, a grey of level 90 and two cells of (10, 200, 255) (level 149); black, two pure reds
// (level 76) and pure blue (level 29).
Colour PagePixel(int x, int y) {
    // The table is indexed by row first, so pixels[y][x] covers pictures of at most 4 by 2. A 1 x
    // 1 picture made from it holds only the white pixel.
    static const Colour pixels[2][4] = {
        {MakeColour(255, 255, 255), MakeColour(90, 90, 90), MakeColour(10, 200, 255),
         MakeColour(10, 200, 255)},
        {MakeColour(0, 0, 0), MakeColour(255, 0, 0), MakeColour(255, 0, 0), MakeColour(0, 0, 255)},
    };
    return pixels[y][x];
}

// The title goes in as given, so a caller passes the text already escaped. All line ends here are
// bare LF, which limits its use to pages written with Newline::kLf.
std::string Opening(const std::string& title, const char* ground, const char* ink) {
    return "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + title +
           "</title>\n<style>\nbody { margin: 0; background-color: " + ground +
           "; }\npre { margin: 0; color: " + ink +
           "; font-size: 9px; line-height: 60%; letter-spacing: 0; }\n</style>\n</head>\n"
           "<body>\n<pre>\n";
}
// It starts right after the line end of the last row, so the rows of an expected page must end in
// "\n" themselves.
const std::string kClosing = "</pre>\n</body>\n</html>\n";

class HtmlPageTest : public TempFolderTest {
  protected:
    // Runs one conversion and returns the bytes it wrote. Each call writes to the same path, so
    // the exact comparisons in the loops hold only if a later output replaces the earlier one.
    std::string Write(const std::string& source, int mode, bool invert, Newline newline,
                      AsciiTarget target, const std::string& fixedChar = "W") {
        RecordingHost host;
        host.fixedChar = fixedChar;
        DocumentSettings settings;
        // Percentage 0 keeps the loaded size, so each pixel becomes one character and the expected
        // texts can be worked out by hand.
        settings.sample.percentage = 0;
        settings.sample.invert = invert;
        settings.newline = newline;
        const std::string output = Path("out").string();
        // EXPECT rather than ASSERT, because a fatal assertion can only return from a void
        // function. After a failure the file is still read.
        EXPECT_TRUE(WriteAsciiDocument(output, source, settings, static_cast<ConversionMode>(mode),
                                       target, host));
        return ReadAll(output);
    }
};

// Mode 1 writes plain characters, so its colours show only through the ramp: levels 255, 90, 149,
// 149 give ".&**". Inverted, the text fits 255 minus the level: 0, 165, 106, 106 give "#+$$", and
// ground and ink swap. Modes 2 and 3 wrap neighbours of equal colour in one span and close it
// before the line end.
TEST_F(HtmlPageTest, AWholeDocumentWithSpansPerRunOfColour) {
    const std::string source = WriteBmp("small.bmp", 4, 2, PagePixel).string();
    const struct {
        const char* name;
        int mode;
        bool invert;
        std::string fixedChar;
        std::string expected;
    } cases[] = {
        {"mode 1", 1, false, "W",
         Opening("small.bmp", "#FFFFFF", "#000000") + ".&amp;**\n#&amp;&amp;R\n" + kClosing},
        // Light characters are meant for a dark ground.
        {"mode 1 inverted", 1, true, "W",
         Opening("small.bmp", "#000000", "#FFFFFF") + "#+$$\n.~~.\n" + kClosing},
        {"mode 2", 2, false, "W",
         Opening("small.bmp", "#FFFFFF", "#000000") +
             "<span style=\"color:#FFFFFF\">.</span><span style=\"color:#5A5A5A\">&amp;</span>"
             "<span style=\"color:#0AC8FF\">**</span>\n"
             "<span style=\"color:#000000\">#</span><span style=\"color:#FF0000\">&amp;&amp;"
             "</span><span style=\"color:#0000FF\">R</span>\n" +
             kClosing},
        {"mode 3 escapes the character", 3, false, "<",
         Opening("small.bmp", "#FFFFFF", "#000000") +
             "<span style=\"color:#FFFFFF\">&lt;</span><span style=\"color:#5A5A5A\">&lt;</span>"
             "<span style=\"color:#0AC8FF\">&lt;&lt;</span>\n"
             "<span style=\"color:#000000\">&lt;</span><span style=\"color:#FF0000\">&lt;&lt;"
             "</span><span style=\"color:#0000FF\">&lt;</span>\n" +
             kClosing},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            Write(source, c.mode, c.invert, Newline::kLf, AsciiTarget::kHtmlPage, c.fixedChar),
            c.expected)
            << c.name;
    }
}

// The title holds the file name without its folder. The ampersands of the new entities must not be
// escaped again, or "&lt;" would turn into "&amp;lt;".
TEST_F(HtmlPageTest, TheTitleIsThePicturesNameEscaped) {
    const std::string source = WriteBmp("a&b<c>.bmp", 1, 1, PagePixel).string();
    const std::string page = Write(source, 1, false, Newline::kLf, AsciiTarget::kHtmlPage);
    // rfind with start 0 can match only at the very beginning, so this asks whether the page
    // starts with the expected opening.
    EXPECT_EQ(page.rfind(Opening("a&amp;b&lt;c&gt;.bmp", "#FFFFFF", "#000000"), 0), 0u) << page;
}

// A name may hold control characters (a line end, ESC, BEL, DEL, C1 controls); none reaches
// the title raw, while every other character keeps its place.
TEST_F(HtmlPageTest, ControlCharactersOfTheNameNeverReachTheTitle) {
    // 65533 is U+FFFD, the replacement character. It stands in once per character, not per byte:
    // C2 85 is one C1 control and gives one replacement. The lone FF is not valid UTF-8 and gives
    // one too, while a readable character beyond ASCII becomes its own number, as 233 for the
    // accented e.
    const struct {
        std::string name;
        std::string title;
    } cases[] = {
        {"a\nb", "a&#65533;b"},
        {"\x1B[31mred\x07", "&#65533;[31mred&#65533;"},
        {"tab\there\r", "tab&#65533;here&#65533;"},
        {"del\x7F", "del&#65533;"},
        {"c1\xC2\x85", "c1&#65533;"},
        {"caf\xC3\xA9 <1>", "caf&#233; &lt;1&gt;"},
        {"\xFF", "&#65533;"},
    };
    for (const auto& c : cases) EXPECT_EQ(EscapeHtmlTitle(c.name), c.title) << c.title;
    // The same rule through the whole conversion, with a control character in a real file name.
    const std::string source = WriteBmp("bell\x07.bmp", 1, 1, PagePixel).string();
    const std::string page = Write(source, 1, false, Newline::kLf, AsciiTarget::kHtmlPage);
    EXPECT_EQ(page.rfind(Opening("bell&#65533;.bmp", "#FFFFFF", "#000000"), 0), 0u) << page;
}

// Text keeps "&" as it is and ends with a line end. The HTML fragment escapes it and stops at the
// closing tag, with no line end after it.
TEST_F(HtmlPageTest, TextAndHtmlEndTheirLinesAsAsked) {
    const std::string source = WriteBmp("small.bmp", 4, 2, PagePixel).string();
    const std::string header9 =
        "<pre style='color:#000000; background-color:transparent; font-size:9px; "
        "line-height:60%; letter-spacing:0;'>";
    const struct {
        const char* name;
        AsciiTarget target;
        Newline newline;
        std::string expected;
    } cases[] = {
        {"text, CR LF", AsciiTarget::kText, Newline::kCrLf, ".&**\r\n#&&R\r\n"},
        {"text, LF", AsciiTarget::kText, Newline::kLf, ".&**\n#&&R\n"},
        {"HTML, CR LF", AsciiTarget::kHtml, Newline::kCrLf,
         header9 + "\r\n.&amp;**\r\n#&amp;&amp;R\r\n</pre>"},
        {"HTML, LF", AsciiTarget::kHtml, Newline::kLf,
         header9 + "\n.&amp;**\n#&amp;&amp;R\n</pre>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Write(source, 1, false, c.newline, c.target), c.expected) << c.name;
    }

    // A page with CR LF has no bare LF anywhere.
    const std::string page = Write(source, 2, false, Newline::kCrLf, AsciiTarget::kHtmlPage);
    // The test for i == 0 comes first, so page[i - 1] is never read before the start of the page.
    size_t bare = 0;
    for (size_t i = 0; i < page.size(); ++i) {
        if (page[i] == '\n' && (i == 0 || page[i - 1] != '\r')) ++bare;
    }
    EXPECT_EQ(bare, 0u);
    // Nine bytes are the seven of the closing tag plus CR and LF.
    EXPECT_EQ(page.substr(page.size() - 9), "</html>\r\n");
}

}  // namespace
}  // namespace glyphcast
