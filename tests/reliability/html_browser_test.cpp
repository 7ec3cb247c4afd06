// The HTML pages opened in a real browser: headless Chromium renders the converter's page of a
// small picture of pure colours, at a large font size, in each mode; the screenshot (decoded
// with our own PNG decoder) must show the colours the spans carry, and a fixed character that
// is markup ("<", "&") must show as itself. Skipped when Chromium is not installed.

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "image/picture_load.h"
#include "reliability/bad_files.h"

extern char** environ;

namespace glyphcast::reliability {
namespace {

const std::string kCli = std::string(GLYPHCAST_BINARY_DIR) + "/cli/glyphcast-cli";

// Two rows of three cells: orange, green and violet, then the same shifted by one. None is
// another with red and blue swapped, so a colour code written in the wrong order shows.
constexpr Colour kCellColours[] = {MakeColour(255, 140, 0), MakeColour(0, 200, 0),
                                   MakeColour(128, 0, 255)};
Colour CellColour(int x, int y) {
    return kCellColours[(x + y) % 3];
}

std::string FindChromium() {
    for (const char* name : {"chromium", "chromium-browser"}) {
        const char* path = std::getenv("PATH");
        std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
        size_t start = 0;
        while (start <= dirs.size()) {
            const size_t end = std::min(dirs.find(':', start), dirs.size());
            const std::filesystem::path candidate =
                std::filesystem::path(dirs.substr(start, end - start)) / name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
            start = end + 1;
        }
    }
    return {};
}

// Runs a program with standard output to a file and standard error to another; its status.
int RunProgram(const std::vector<std::string>& args, const fs::path& out, const fs::path& err) {
    std::vector<std::string> all = args;
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class HtmlBrowserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        chromium_ = FindChromium();
        if (chromium_.empty()) GTEST_SKIP() << "chromium is not installed";
        dir_ = fs::temp_directory_path() / ("glyphcast-browser-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        picture_ = dir_ / "colours.bmp";
        WriteFile(picture_, Bitmap(3, 2, CellColour));
    }
    void TearDown() override {
        std::error_code ignored;
        if (!dir_.empty()) fs::remove_all(dir_, ignored);
    }

    // The converter's page of the picture in a mode, at 99 pixels a character.
    fs::path Page(int mode, const std::string& fixedChar = "W") {
        const fs::path page = dir_ / ("mode" + std::to_string(mode) + ".html");
        const int status =
            RunProgram({kCli, picture_.string(), "-s", "30", "-o", page.string(), "-m",
                        std::to_string(mode), "--font-size", "99", "-c", fixedChar},
                       dir_ / "cli.out", dir_ / "cli.err");
        EXPECT_EQ(status, 0) << ReadFile(dir_ / "cli.err");
        return page;
    }

    // Chromium with every background service off and a fresh profile, on the page, with the
    // last arguments; what it printed on standard output.
    std::string Browse(const fs::path& page, const std::vector<std::string>& what) {
        char profile[] = "/tmp/glyphcast-chromium-XXXXXX";
        EXPECT_NE(::mkdtemp(profile), nullptr);
        std::vector<std::string> args = {"timeout",
                                         "120",
                                         chromium_,
                                         "--headless",
                                         "--no-sandbox",
                                         "--disable-gpu",
                                         "--disable-background-networking",
                                         "--disable-component-update",
                                         "--disable-sync",
                                         "--no-first-run",
                                         "--disable-quic",
                                         "--hide-scrollbars",
                                         std::string("--user-data-dir=") + profile};
        args.insert(args.end(), what.begin(), what.end());
        args.push_back("file://" + page.string());
        const fs::path out = dir_ / "browser.out";
        const fs::path err = dir_ / "browser.err";
        const int status = RunProgram(args, out, err);
        std::error_code ignored;
        fs::remove_all(profile, ignored);
        EXPECT_EQ(status, 0) << ReadFile(err);
        return ReadFile(out);
    }

    // The page's screenshot, decoded; its raster stays valid until the next screenshot.
    Raster Screenshot(const fs::path& page) {
        const fs::path png = page.string() + ".png";
        Browse(page, {"--window-size=400,240", "--screenshot=" + png.string()});
        Result<Picture> loaded = LoadPicture(png.string());
        EXPECT_TRUE(loaded) << loaded.reason();
        screenshot_ = loaded ? std::move(*loaded) : Picture{};
        return screenshot_.View();
    }

    std::string chromium_;
    Picture screenshot_;
    fs::path dir_;
    fs::path picture_;
};

int Distance(Colour a, Colour b) {
    auto channel = [](uint32_t x, uint32_t y) { return x > y ? x - y : y - x; };
    return static_cast<int>(std::max({channel(RedOf(a), RedOf(b)), channel(GreenOf(a), GreenOf(b)),
                                      channel(BlueOf(a), BlueOf(b))}));
}

// Pixels within a small distance of the colour: the solid inside of a glyph stroke.
int CountNear(const Raster& raster, Colour colour) {
    int count = 0;
    for (int y = 0; y < raster.height; ++y) {
        for (int x = 0; x < raster.width; ++x) count += Distance(raster.Row(y)[x], colour) <= 24;
    }
    return count;
}

// Pixels whose channels differ by more than the edges of grey text would.
int CountColoured(const Raster& raster) {
    int count = 0;
    for (int y = 0; y < raster.height; ++y) {
        for (int x = 0; x < raster.width; ++x) {
            const Colour c = raster.Row(y)[x];
            count += Distance(c, MakeColour(RedOf(c), RedOf(c), RedOf(c))) > 24;
        }
    }
    return count;
}

// Enough pixels for a glyph of 99 pixels to be there, and not a stray edge.
constexpr int kGlyphInk = 150;

TEST_F(HtmlBrowserTest, MonochromePageShowsBlackCharactersOnly) {
    const Raster shot = Screenshot(Page(1));
    ASSERT_GT(shot.width, 0);
    EXPECT_GT(CountNear(shot, MakeColour(0, 0, 0)), kGlyphInk);
    EXPECT_EQ(CountColoured(shot), 0);
}

TEST_F(HtmlBrowserTest, ColouredSpansShowTheirColours) {
    for (int mode : {2, 3}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const Raster shot = Screenshot(Page(mode, "W"));
        ASSERT_GT(shot.width, 0);
        for (Colour colour : kCellColours) {
            EXPECT_GT(CountNear(shot, colour), kGlyphInk) << std::hex << colour;
        }
        EXPECT_LT(CountNear(shot, MakeColour(0, 0, 0)), kGlyphInk) << "no black text";
    }
}

// A fixed character that is markup, with the serialisation Chromium gives its text and a
// numeric reference that must draw the same glyph.
struct MarkupChar {
    const char* name;
    const char* character;
    const char* serialised;
    const char* reference;
};

void PrintTo(const MarkupChar& markup, std::ostream* out) {
    *out << markup.name;
}

class HtmlMarkupCharTest : public HtmlBrowserTest,
                           public ::testing::WithParamInterface<MarkupChar> {};

TEST_P(HtmlMarkupCharTest, FixedCharacterShowsAsItself) {
    const MarkupChar& markup = GetParam();
    const fs::path page = Page(3, markup.character);

    // In the document the browser built, every span holds exactly the one character.
    const std::string dom = Browse(page, {"--dump-dom"});
    const std::regex span(R"(<font color="#[0-9A-F]{6}">([^<]*)</font>)");
    int spans = 0;
    for (auto it = std::sregex_iterator(dom.begin(), dom.end(), span); it != std::sregex_iterator();
         ++it, ++spans) {
        EXPECT_EQ((*it)[1].str(), markup.serialised);
    }
    EXPECT_EQ(spans, 6) << dom;

    // On screen it looks exactly as the same page with the character written as a numeric
    // reference, which cannot be mistaken for markup.
    std::string reference = ReadFile(page);
    reference = std::regex_replace(reference, std::regex("'>[^\r\n]*?</font>"),
                                   std::string("'>") + markup.reference + "</font>");
    const fs::path referencePage = dir_ / "reference.html";
    WriteFile(referencePage, ByteString(reference.begin(), reference.end()));

    const Raster shown = Screenshot(page);
    const std::vector<Colour> shownPixels(
        shown.pixels, shown.pixels + size_t(shown.width) * size_t(shown.height));
    const int width = shown.width;
    const Raster expected = Screenshot(referencePage);
    ASSERT_EQ(expected.width, width);
    const std::vector<Colour> expectedPixels(
        expected.pixels, expected.pixels + size_t(expected.width) * size_t(expected.height));
    EXPECT_TRUE(shownPixels == expectedPixels) << "the page differs from its reference";
    EXPECT_GT(CountNear(expected, kCellColours[0]), kGlyphInk) << "the character is drawn";
}

INSTANTIATE_TEST_SUITE_P(Characters, HtmlMarkupCharTest,
                         ::testing::Values(MarkupChar{"LessThan", "<", "&lt;", "&#60;"},
                                           MarkupChar{"Ampersand", "&", "&amp;", "&#38;"}),
                         [](const ::testing::TestParamInfo<MarkupChar>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace glyphcast::reliability
