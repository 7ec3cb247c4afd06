// How the converter names things: file names made safe for a terminal in messages, and the
// files several pictures are written to inside an output folder.

#include <gtest/gtest.h>

#include <string>

#include "cli/cli_messages.h"
#include "cli/output_folder.h"
#include "cli/output_format.h"
#include "temporary_folder.h"

namespace glyphcast {
namespace {

TEST(EscapedTest, ControlCharactersAndBrokenUtf8BecomeEscapes) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"photos/a b.jpg", "photos/a b.jpg"},
        {"caf\xC3\xA9 \xE2\x96\x88 \xF0\x9F\x98\x80.png",
         "caf\xC3\xA9 \xE2\x96\x88 \xF0\x9F\x98\x80.png"},
        {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
        {"\x1B[2Jclear", "\\x1B[2Jclear"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"del\x7F", "del\\x7F"},
        // U+009B, the C1 form of the escape that starts a control sequence.
        {"c1\xC2\x9B"
         "31m",
         "c1\\xC2\\x9B31m"},
        {"nbsp\xC2\xA0", "nbsp\xC2\xA0"},
        // Bytes that are not UTF-8: a lone C1 byte, a cut sequence, an overlong '/', a
        // surrogate, and a code point beyond U+10FFFF.
        {"lone\x9B", "lone\\x9B"},
        {"cut\xE2\x96", "cut\\xE2\\x96"},
        {"over\xC0\xAF", "over\\xC0\\xAF"},
        {"sur\xED\xA0\x80", "sur\\xED\\xA0\\x80"},
        {"big\xF4\x90\x80\x80", "big\\xF4\\x90\\x80\\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(Escaped(c.text), c.shown) << c.shown;
}

TEST(OutputFolderTest, EachPictureGetsItsNameWithTheFormatsExtension) {
    const struct {
        std::string folder;
        std::string picture;
        OutputFormat format;
        std::string path;
    } cases[] = {
        {"out/", "photos/a.jpg", OutputFormat::kText, "out/a.txt"},
        {"out", "a.JPG", OutputFormat::kHtml, "out/a.html"},
        {"out/", "/abs/b.tar.gz", OutputFormat::kPng, "out/b.tar.png"},
        {"out/", "noextension", OutputFormat::kBmp, "out/noextension.bmp"},
        {"out/", "dir.d/name", OutputFormat::kJpeg, "out/name.jpg"},
        {"out/", ".hidden", OutputFormat::kText, "out/.hidden.txt"},
        {"out/", "-", OutputFormat::kPng, "out/stdin.png"},
        {"/", "a.png", OutputFormat::kText, "/a.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OutputPathInFolder(c.folder, c.picture, c.format), c.path) << c.picture;
    }
}

// A name that would be too long once the format's extension replaces its own is cut to the
// longest that fits the file system (255 bytes here), never inside a character, and the
// caller learns so; a name that fits is kept whole.
TEST(OutputFolderTest, ALongNameIsShortenedToFitWithItsExtension) {
    const std::string e = "\xC3\xA9";  // two bytes
    std::string accents;
    for (int i = 0; i < 126; ++i) accents += e;
    const struct {
        std::string picture;
        OutputFormat format;
        std::string name;
        bool shortened;
    } cases[] = {
        {std::string(251, 'a'), OutputFormat::kHtml, std::string(250, 'a') + ".html", true},
        {std::string(251, 'a') + ".jpg", OutputFormat::kText, std::string(251, 'a') + ".txt",
         false},
        {std::string(252, 'a') + ".jpg", OutputFormat::kText, std::string(251, 'a') + ".txt", true},
        {"p/" + std::string(300, 'b') + ".png", OutputFormat::kJpeg, std::string(251, 'b') + ".jpg",
         true},
        // 252 bytes of accents leave room for 250: 125 whole ones.
        {accents, OutputFormat::kHtml, accents.substr(0, 250) + ".html", true},
        {accents + "x", OutputFormat::kText, accents.substr(0, 250) + ".txt", true},
    };
    glyphcast::testing::TemporaryFolder folder("glyphcast-names");
    for (const std::string& out : {std::string("out/"), folder.path().string()}) {
        for (const auto& c : cases) {
            bool shortened = !c.shortened;
            const std::string path = OutputPathInFolder(out, c.picture, c.format, &shortened);
            const std::string expected = (out.back() == '/' ? out : out + "/") + c.name;
            EXPECT_EQ(path, expected) << c.name.size();
            EXPECT_EQ(shortened, c.shortened) << c.name.size();
        }
    }
}

TEST(OutputFormatTest, UnwritablePictureExtensionsAreRefusedUnlessAFormatIsGiven) {
    const struct {
        std::string output;
        std::string format;
        bool refused;
    } cases[] = {
        {"a.gif", "", true},  {"a.TIFF", "", true},    {"dir/a.webp", "", true},
        {"a.tga", "", true},  {"a.gif", "png", false}, {"a.txt", "", false},
        {"a.dat", "", false}, {"-", "", false},        {"a.png", "", false},
        {"gif", "", false},
    };
    for (const auto& c : cases) {
        CliSettings settings;
        settings.output = c.output;
        settings.format = c.format;
        EXPECT_EQ(UnwritableOutputReason(settings).has_value(), c.refused) << c.output;
    }
}

}  // namespace
}  // namespace glyphcast
