#include "convert/ascii_document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "convert_test_support.h"
#include "image/picture.h"
#include "render/image_writers.h"

namespace glyphcast {
namespace {

using convert_testing::PatternPixel;
using convert_testing::ReadAll;
using convert_testing::RecordingHost;
using convert_testing::TempFolderTest;

// Three columns, two rows, one pixel per ramp case worth telling apart: white ".", a grey of
// level 90 and pure red (level 76) both giving the ampersand, (10, 200, 255) of level 149
// "*", black "#" and pure blue (level 29) "R".
Colour SmallPixel(int x, int y) {
    static const Colour pixels[2][3] = {
        {MakeColour(255, 255, 255), MakeColour(90, 90, 90), MakeColour(10, 200, 255)},
        {MakeColour(0, 0, 0), MakeColour(255, 0, 0), MakeColour(0, 0, 255)},
    };
    return pixels[y][x];
}

const std::string kHeader9 =
    "<pre style='color:#000000; background-color:transparent; font-size:9px; "
    "line-height:60%; letter-spacing:0;'>\r\n";

// The two rows of the small picture in HTML mode 3, with the given text in every span.
std::string FixedCharRows(const std::string& text) {
    const char* codes[2][3] = {{"FFFFFF", "5A5A5A", "0AC8FF"}, {"000000", "FF0000", "0000FF"}};
    std::string rows;
    for (auto& row : codes) {
        for (const char* code : row) {
            rows += std::string("<font color='#") + code + "'>" + text + "</font>";
        }
        rows += "\r\n";
    }
    return rows;
}

struct DocumentCase {
    const char* name;
    AsciiTarget target;
    int mode;
    std::string fontSizeText;
    std::string fixedChar;
    std::string expected;
};

class AsciiDocumentTest : public TempFolderTest {
  protected:
    std::string Source() { return WriteBmp("small.bmp", 3, 2, SmallPixel).string(); }
};

TEST_F(AsciiDocumentTest, WritesTheExactBytesOfEachTargetAndMode) {
    const std::vector<DocumentCase> cases = {
        {"text", AsciiTarget::kText, 1, "9", "W", ".&*\r\n#&R\r\n"},
        // Text is always monochrome, whatever mode is asked for.
        {"text asked for mode 2", AsciiTarget::kText, 2, "9", "W", ".&*\r\n#&R\r\n"},
        {"text asked for mode 3", AsciiTarget::kText, 3, "9", "W", ".&*\r\n#&R\r\n"},
        {"html mode 1", AsciiTarget::kHtml, 1, "9", "W", kHeader9 + ".&amp;*\r\n#&amp;R\r\n</pre>"},
        {"html mode 2", AsciiTarget::kHtml, 2, "9", "W",
         kHeader9 + "<font color='#FFFFFF'>.</font><font color='#5A5A5A'>&amp;</font>"
                    "<font color='#0AC8FF'>*</font>\r\n"
                    "<font color='#000000'>#</font><font color='#FF0000'>&amp;</font>"
                    "<font color='#0000FF'>R</font>\r\n</pre>"},
        {"html mode 3", AsciiTarget::kHtml, 3, "9", "W", kHeader9 + FixedCharRows("W") + "</pre>"},
        {"html mode 3, empty character", AsciiTarget::kHtml, 3, "9", "",
         kHeader9 + FixedCharRows("") + "</pre>"},
        {"html mode 3, ampersand", AsciiTarget::kHtml, 3, "9", "&",
         kHeader9 + FixedCharRows("&amp;") + "</pre>"},
        {"html mode 3, less-than", AsciiTarget::kHtml, 3, "9", "<",
         kHeader9 + FixedCharRows("&lt;") + "</pre>"},
        {"html mode 3, greater-than", AsciiTarget::kHtml, 3, "9", ">",
         kHeader9 + FixedCharRows("&gt;") + "</pre>"},
        {"html mode 3, full block", AsciiTarget::kHtml, 3, "9", "\xE2\x96\x88",
         kHeader9 + FixedCharRows("&#9608;") + "</pre>"},
        {"font size text empty", AsciiTarget::kHtml, 1, "", "W",
         "<pre style='color:#000000; background-color:transparent; font-size:px; "
         "line-height:60%; letter-spacing:0;'>\r\n.&amp;*\r\n#&amp;R\r\n</pre>"},
        {"font size text with a leading zero", AsciiTarget::kHtml, 1, "07", "W",
         "<pre style='color:#000000; background-color:transparent; font-size:07px; "
         "line-height:60%; letter-spacing:0;'>\r\n.&amp;*\r\n#&amp;R\r\n</pre>"},
        // A text that is not digits alone is written as the number a run reads from it, so
        // it cannot close the attribute or the element it stands in.
        {"font size text with markup", AsciiTarget::kHtml, 1, "'>", "W",
         "<pre style='color:#000000; background-color:transparent; font-size:0px; "
         "line-height:60%; letter-spacing:0;'>\r\n.&amp;*\r\n#&amp;R\r\n</pre>"},
        {"font size text, digits then markup", AsciiTarget::kHtml, 1, "12'><b>", "W",
         "<pre style='color:#000000; background-color:transparent; font-size:12px; "
         "line-height:60%; letter-spacing:0;'>\r\n.&amp;*\r\n#&amp;R\r\n</pre>"},
        // No cell text exists for an unknown mode; only the row ends remain.
        {"html mode 0", AsciiTarget::kHtml, 0, "9", "W", kHeader9 + "\r\n\r\n</pre>"},
    };
    const std::string source = Source();
    for (const DocumentCase& c : cases) {
        RecordingHost host;
        host.fontSizeText = c.fontSizeText;
        host.fixedChar = c.fixedChar;
        const auto output = Path("out").string();
        Outcome written = WriteAsciiDocument(output, source, 30,
                                             static_cast<ConversionMode>(c.mode), c.target, host);
        ASSERT_TRUE(written) << c.name << ": " << written.reason();
        EXPECT_EQ(ReadAll(output), c.expected) << c.name;
        EXPECT_EQ(host.statusLines, std::vector<std::string>{" Converting 'small.bmp'..."})
            << c.name;
        EXPECT_EQ(host.positions.back(), 0) << c.name;
    }
}

TEST(EscapeHtmlTextTest, MarkupAndNonAsciiBecomeReferences) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},
        {"W", "W"},
        {"&", "&amp;"},
        {"<", "&lt;"},
        {">", "&gt;"},
        {"'", "'"},  // inside element text a quote needs no escape
        {"\xC3\xA9", "&#233;"},
        {"\xE2\x96\x88", "&#9608;"},
        {"\xF0\x9F\x98\x80", "&#128512;"},
        // Malformed UTF-8 (a stray continuation byte, a cut sequence, an overlong slash, an
        // encoded surrogate) becomes the replacement character, never raw bytes.
        // One replacement per maximal subpart, as the glyph renderer decodes the same text.
        {"\x80", "&#65533;"},
        {"\xE2\x96", "&#65533;"},
        {"\xE2\x82W", "&#65533;W"},
        {"\xC0\xAF", "&#65533;&#65533;"},
        {"\xED\xA0\x80", "&#65533;&#65533;&#65533;"},
    };
    for (const auto& c : cases) EXPECT_EQ(EscapeHtmlText(c.in), c.out) << "input " << c.in;
}

TEST_F(AsciiDocumentTest, LargePageKeepsEveryCellInPlaceAcrossBufferFlushes) {
    // 70 x 60 cells of about 30 bytes each fill the 4096-byte buffer many times over.
    const int width = 70;
    const int height = 60;
    const auto source = WriteBmp("large.bmp", width, height, PatternPixel).string();
    const auto output = Path("large.html").string();
    RecordingHost host;
    ASSERT_TRUE(
        WriteAsciiDocument(output, source, 0, ConversionMode::kColoured, AsciiTarget::kHtml, host));

    std::string expected = kHeader9;
    static const char hex[] = "0123456789ABCDEF";
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Colour pixel = PatternPixel(x, y);
            std::string code;
            for (uint32_t channel : {RedOf(pixel), GreenOf(pixel), BlueOf(pixel)}) {
                code += hex[channel >> 4];
                code += hex[channel & 15];
            }
            const char c = RampChar(static_cast<int>(RedOf(Luma(pixel))));
            expected += "<font color='#" + code + "'>" + (c == '&' ? "&amp;" : std::string(1, c)) +
                        "</font>";
        }
        expected += "\r\n";
    }
    expected += "</pre>";
    EXPECT_EQ(ReadAll(output), expected);
}

TEST_F(AsciiDocumentTest, TextHasOneByteAPerCellAndCrLfPerRow) {
    const auto source = WriteBmp("wide.bmp", 250, 180, PatternPixel).string();
    const auto output = Path("wide.txt").string();
    RecordingHost host;
    ASSERT_TRUE(WriteAsciiDocument(output, source, 30, ConversionMode::kMonochrome,
                                   AsciiTarget::kText, host));
    const std::string text = ReadAll(output);
    // 60 columns and 30 rows: (60 + 2) x 30 bytes, each row ending in CR LF, no "&amp;".
    ASSERT_EQ(text.size(), 62u * 30u);
    for (size_t row = 0; row < 30; ++row) {
        EXPECT_EQ(text.substr(row * 62 + 60, 2), "\r\n") << "row " << row;
        for (char c : text.substr(row * 62, 60)) {
            EXPECT_NE(std::string(kBrightnessRamp).find(c), std::string::npos) << "row " << row;
        }
    }
    EXPECT_EQ(host.ranges, std::vector<int32_t>{1800});
}

TEST_F(AsciiDocumentTest, MissingSourceFailsAndKeepsTheEarlierFile) {
    const auto output = Path("kept.txt").string();
    convert_testing::WriteText(output, "earlier content");
    const auto missing = Path("gone.bmp").string();
    for (AsciiTarget target : {AsciiTarget::kText, AsciiTarget::kHtml}) {
        RecordingHost host;
        std::string failedPath;
        Outcome written = WriteAsciiDocument(output, missing, 30, ConversionMode::kMonochrome,
                                             target, host, &failedPath);
        EXPECT_FALSE(written);
        EXPECT_EQ(written.reason(), "file not found");
        EXPECT_EQ(failedPath, missing);
        EXPECT_EQ(ReadAll(output), "earlier content");
        EXPECT_EQ(Entries(), std::vector<std::string>{"kept.txt"}) << "no temporary file is left";
    }
}

TEST_F(AsciiDocumentTest, UnwritableOutputFailsNamingTheOutput) {
    const std::string source = Source();
    std::filesystem::create_directory(Path("folder"));
    const struct {
        std::string output;
        std::string reason;
    } cases[] = {
        {Path("no-such-folder/out.txt").string(), "the folder does not exist"},
        {Path("folder").string(), "it is a folder"},
    };
    for (const auto& c : cases) {
        RecordingHost host;
        std::string failedPath;
        Outcome written = WriteAsciiDocument(c.output, source, 30, ConversionMode::kMonochrome,
                                             AsciiTarget::kText, host, &failedPath);
        EXPECT_FALSE(written) << c.output;
        EXPECT_EQ(written.reason(), c.reason) << c.output;
        EXPECT_EQ(failedPath, c.output);
    }
    EXPECT_EQ(Entries(), (std::vector<std::string>{"folder", "small.bmp"}));
    EXPECT_TRUE(std::filesystem::is_empty(Path("folder")));
}

TEST_F(AsciiDocumentTest, WritesIntoANamedPipeInsteadOfReplacingIt) {
    // Renaming a finished temporary file over a pipe (or /dev/null) would destroy it.
    const std::string source = Source();
    const auto pipe = Path("pipe");
    convert_testing::PipeCatcher catcher(pipe);
    ASSERT_TRUE(catcher.ok());
    RecordingHost host;
    ASSERT_TRUE(WriteAsciiDocument(pipe.string(), source, 30, ConversionMode::kMonochrome,
                                   AsciiTarget::kText, host));
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));
    EXPECT_EQ(catcher.Drain(), ".&*\r\n#&R\r\n");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"pipe", "small.bmp"}));
}

// Another user who owns a name in a shared sticky folder (/tmp) flips it, as fast as it can,
// between a link to a pipe of theirs and a plain file while the converter writes to that
// name. Each write either replaces the name with the new file or is refused: not one byte may
// reach the pipe through the link, in any of 2000 tries. Needs root to hand the names over.
TEST_F(AsciiDocumentTest, NoByteReachesAPipeThroughANameFlippedInASharedFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving names to another user needs root";
    constexpr uid_t kAnotherUser = 65534;
    const std::string source = Source();
    std::filesystem::create_directories(Path("shared"));
    std::filesystem::create_directories(Path("theirs"));
    ::chmod(Path("shared").c_str(), 01777);
    convert_testing::PipeCatcher catcher(Path("theirs") / "pipe");
    ASSERT_TRUE(catcher.ok());
    const std::string output = (Path("shared") / "out.txt").string();
    const std::string other = (Path("shared") / ".other").string();
    const std::string link = (Path("shared") / ".link").string();
    const std::string plain = (Path("shared") / ".plain").string();
    const std::string pipe = (Path("theirs") / "pipe").string();
    // Puts their link at the output's name and their plain file beside it.
    auto plant = [&] {
        ::unlink(link.c_str());
        if (::symlink(pipe.c_str(), link.c_str()) == 0 &&
            ::lchown(link.c_str(), kAnotherUser, kAnotherUser) == 0) {
            ::rename(link.c_str(), output.c_str());
        }
        const int fd = ::open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd >= 0) {
            if (::fchown(fd, kAnotherUser, kAnotherUser) == 0)
                ::rename(plain.c_str(), other.c_str());
            ::close(fd);
        }
    };

    // The two names swap places in one step, many times between two steps of the converter;
    // now and then both are planted again, since each finished write replaces one of them.
    std::atomic<bool> stop{false};
    std::atomic<int> flips{0};
    std::thread flipper([&] {
        while (!stop.load()) {
            if (flips.load() % 1024 == 0) plant();
            ::renameat2(AT_FDCWD, output.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE);
            ++flips;
        }
    });
    int written = 0;
    int refused = 0;
    for (int attempt = 0; attempt < 2000; ++attempt) {
        RecordingHost host;
        const Outcome outcome = WriteAsciiDocument(output, source, 30, ConversionMode::kMonochrome,
                                                   AsciiTarget::kText, host);
        ++(outcome ? written : refused);
    }
    stop = true;
    flipper.join();
    EXPECT_EQ(catcher.Drain(), "") << written << " written, " << refused << " refused";
    EXPECT_GT(flips.load(), 100) << "the name hardly changed while the converter wrote";
}

TEST_F(AsciiDocumentTest, ReplacesAnEarlierFileCompletely) {
    // A longer earlier file must not leave its tail behind the new, shorter content.
    const auto output = Path("replace.txt").string();
    convert_testing::WriteText(output, std::string(5000, 'x'));
    RecordingHost host;
    ASSERT_TRUE(WriteAsciiDocument(output, Source(), 30, ConversionMode::kMonochrome,
                                   AsciiTarget::kText, host));
    EXPECT_EQ(ReadAll(output), ".&*\r\n#&R\r\n");
}

// A recording host that also keeps the damage a run tells.
class DamageHost : public RecordingHost {
  public:
    void PictureDamaged(const LoadDamage& damage) override {
        ++damageReports;
        goodRows = damage.good_rows;
    }
    int damageReports = 0;
    int64_t goodRows = -1;
};

// A bitmap of MakeBmp24's, stored top row first (a negative height), as the loader can hand
// out while it decodes.
std::vector<uint8_t> TopDownBmp(int width, int height) {
    std::vector<uint8_t> bytes = convert_testing::MakeBmp24(width, height, PatternPixel);
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
    const auto negative = static_cast<uint32_t>(-height);
    for (int i = 0; i < 4; ++i) bytes[22 + i] = static_cast<uint8_t>(negative >> (8 * i));
    std::vector<uint8_t> rows(bytes.begin() + 54, bytes.end());
    for (int y = 0; y < height; ++y) {
        std::copy_n(rows.begin() + static_cast<ptrdiff_t>((height - 1 - y) * stride), stride,
                    bytes.begin() + static_cast<ptrdiff_t>(54 + y * stride));
    }
    return bytes;
}

// The converter samples and writes each row as it is decoded; the window samples the whole
// grid first. Both write the same bytes and tell the same progress and damage, whether the
// picture is streamed (top row first at its own size), read out after a rescale, or cut short.
TEST_F(AsciiDocumentTest, RowByRowWritesWhatTheWholeGridWrites) {
    constexpr int kWidth = 230;
    constexpr int kHeight = 170;
    // A PNG, top row first, and the same cut off part way: the rows after the cut are black.
    RegisterEncoders();
    Result<Picture> drawn = CreatePicture(kWidth, kHeight);
    ASSERT_TRUE(drawn);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) drawn->View().Row(y)[x] = PatternPixel(x, y);
    }
    ASSERT_TRUE(SavePictureFile(drawn->View(), Path("drawn.png").string(), kPngEncoder, 7));
    const std::string png = ReadAll(Path("drawn.png"));
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        bool damaged;
    } pictures[] = {
        {"bottom-up bitmap", convert_testing::MakeBmp24(kWidth, kHeight, PatternPixel), false},
        {"top-down bitmap", TopDownBmp(kWidth, kHeight), false},
        {"png", std::vector<uint8_t>(png.begin(), png.end()), false},
        {"png cut short", std::vector<uint8_t>(png.begin(), png.begin() + png.size() * 3 / 5),
         true},
    };
    const std::pair<AsciiTarget, const char*> targets[] = {
        {AsciiTarget::kText, "text"},
        {AsciiTarget::kHtml, "html"},
        {AsciiTarget::kHtmlPage, "html page"},
    };
    for (const auto& picture : pictures) {
        const std::string source = Path("picture").string();
        convert_testing::WriteBytes(source, picture.bytes);
        for (const auto& [target, targetName] : targets) {
            for (const int mode : {1, 2, 3}) {
                // 0 % keeps the picture's own size; 50 % rescales it to 100 x 50.
                for (const int32_t percentage : {0, 50}) {
                    SCOPED_TRACE(std::string(picture.name) + ", " + targetName + ", mode " +
                                 std::to_string(mode) + ", " + std::to_string(percentage) + " %");
                    DocumentSettings settings;
                    settings.sample.percentage = percentage;
                    DamageHost whole;
                    whole.fixedChar = "<";
                    ASSERT_TRUE(WriteAsciiDocument(Path("whole").string(), source, settings,
                                                   static_cast<ConversionMode>(mode), target,
                                                   whole));
                    settings.rowByRow = true;
                    DamageHost rows;
                    rows.fixedChar = "<";
                    ASSERT_TRUE(WriteAsciiDocument(Path("rows").string(), source, settings,
                                                   static_cast<ConversionMode>(mode), target,
                                                   rows));
                    const std::string expected = ReadAll(Path("whole"));
                    ASSERT_GT(expected.size(), 1000u);
                    EXPECT_TRUE(ReadAll(Path("rows")) == expected);
                    EXPECT_EQ(rows.statusLines, whole.statusLines);
                    EXPECT_EQ(rows.ranges, whole.ranges);
                    EXPECT_TRUE(rows.positions == whole.positions);
                    EXPECT_EQ(rows.polls, whole.polls);
                    EXPECT_EQ(whole.damageReports, picture.damaged ? 1 : 0);
                    EXPECT_EQ(rows.damageReports, whole.damageReports);
                    EXPECT_EQ(rows.goodRows, whole.goodRows);
                }
            }
        }
    }
}

// The bound the converter sizes its default runs by holds for every cell a document can
// write, and is reached by the window's HTML: cells of the ramp's ampersand (grey levels 76 to
// 100), each a colour of its own, with a fixed character that needs an entity.
TEST_F(AsciiDocumentTest, MostDocumentBytesBoundsEveryTargetAndMode) {
    constexpr int kWidth = 7;
    constexpr int kHeight = 3;
    const std::string source = WriteBmp("amp.bmp", kWidth, kHeight, [](int x, int y) {
                                   const auto level = static_cast<uint32_t>(80 + x + y * kWidth);
                                   return MakeColour(level, level, level);
                               }).string();
    for (const AsciiTarget target :
         {AsciiTarget::kText, AsciiTarget::kHtml, AsciiTarget::kHtmlPage}) {
        for (const int mode : {1, 2, 3}) {
            for (const Newline newline : {Newline::kCrLf, Newline::kLf}) {
                SCOPED_TRACE("target " + std::to_string(static_cast<int>(target)) + ", mode " +
                             std::to_string(mode));
                RecordingHost host;
                host.fixedChar = "\xE2\x96\x88";
                DocumentSettings settings;
                settings.sample.percentage = 0;
                settings.newline = newline;
                OutputFile output;
                ASSERT_TRUE(output.Create(Path("rows").string()));
                ASSERT_TRUE(WriteAsciiRows(output, source, settings,
                                           static_cast<ConversionMode>(mode), target, host));
                ASSERT_TRUE(output.Close());
                const size_t written = ReadAll(Path("rows")).size();
                const DocumentCost cost = MostDocumentBytes(
                    target, static_cast<ConversionMode>(mode), host.fixedChar, newline);
                EXPECT_LE(written, cost.Bytes(kWidth, kHeight));
                if (target != AsciiTarget::kHtmlPage) {
                    EXPECT_EQ(written, cost.Bytes(kWidth, kHeight));
                }
            }
        }
    }
    EXPECT_EQ(
        MostDocumentBytes(AsciiTarget::kAnsi, ConversionMode::kColoured, "W", Newline::kLf).perCell,
        0u);
}

}  // namespace
}  // namespace glyphcast
