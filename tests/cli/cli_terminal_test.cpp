// The converter's terminal options end to end: sizing in characters, ANSI colour, the
// terminal default, inverted levels, the HTML page, line ends and the glyph font, each
// compared with what the shared core writes for the same settings.

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "cli_process.h"
#include "convert/ascii_document.h"
#include "convert/cell_matcher.h"
#include "convert/convert_test_support.h"
#include "render/glyph_renderer.h"
#include "render/image_writers.h"
#include "render/shape_measure.h"

extern char** environ;

namespace glyphcast {
namespace {

using cli_testing::CliResult;
using cli_testing::CliStreams;
using cli_testing::kCli;
using convert_testing::PatternPixel;
using convert_testing::ReadAll;
using convert_testing::RecordingHost;
using convert_testing::TempFolderTest;

// The environment of the test without the variables that choose sizes and colours.
std::vector<std::string> NeutralEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool chooses = false;
        for (const char* name : {"COLUMNS=", "LINES=", "NO_COLOR=", "COLORTERM=", "TERM="}) {
            chooses = chooses || entry.rfind(name, 0) == 0;
        }
        if (!chooses) environment.push_back(entry);
    }
    environment.emplace_back("LSAN_OPTIONS=print_suppressions=0");
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}

// Runs the converter with standard output on a raw pseudo-terminal of the given size and
// returns what it wrote there.
CliResult RunOnTerminal(const std::vector<std::string>& args, unsigned short columns,
                        unsigned short rows, const std::vector<std::string>& extraEnvironment) {
    CliResult result;
    int master = -1;
    int slave = -1;
    struct winsize size {};
    size.ws_col = columns;
    size.ws_row = rows;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        ADD_FAILURE() << "no pseudo-terminal available";
        return result;
    }
    struct termios raw {};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);

    std::vector<std::string> all = {kCli};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = NeutralEnvironment(extraEnvironment);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, slave, 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // A session of its own: the test's own terminal, if any, is not the converter's.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, kCli.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(slave);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << kCli;
        ::close(master);
        return result;
    }
    // Read while the converter writes; once it has ended the master reports EIO.
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        result.out.append(buffer, static_cast<size_t>(got));
    }
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

class CliTerminalTest : public TempFolderTest {
  protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        RegisterEncoders();
        picture_ = WriteBmp("picture.bmp", 250, 180, PatternPixel).string();
    }

    CliResult Run(const std::vector<std::string>& args,
                  const std::vector<std::string>& environment = {}) {
        CliStreams streams;
        streams.environment = environment;
        std::vector<std::string> all = {picture_};
        all.insert(all.end(), args.begin(), args.end());
        return cli_testing::RunCli(all, dir_.string(), streams);
    }

    // What the core writes for the picture with these settings.
    std::string Core(const DocumentSettings& settings, int mode, AsciiTarget target,
                     const std::string& fixedChar = "W") {
        RecordingHost host;
        host.fixedChar = fixedChar;
        const std::string output = Path("core").string();
        EXPECT_TRUE(WriteAsciiDocument(output, picture_, settings,
                                       static_cast<ConversionMode>(mode), target, host));
        return ReadAll(output);
    }

    std::string picture_;
};

// What the converter matches characters with: shapes measured from the terminal face.
std::shared_ptr<const CellMatcher> TerminalMatcher(CharacterChoice choice,
                                                   const std::string& set = PrintableAscii()) {
    GlyphShapes shapes;
    EXPECT_TRUE(MeasureTerminalShapes(set, shapes));
    return std::make_shared<const CellMatcher>(shapes, choice);
}

// A grid in characters, whose characters are chosen by shape unless said otherwise, with the
// LF line ends of every run without -s.
DocumentSettings Characters(int32_t columns, int32_t rows, bool fit, double aspect) {
    DocumentSettings settings;
    settings.newline = Newline::kLf;
    settings.sample.characters = GridRequest{columns, rows, fit, aspect};
    settings.sample.matcher = TerminalMatcher(CharacterChoice::kShape);
    return settings;
}

// Lines of text output and the length of the first, without its line end.
std::pair<size_t, size_t> TextGrid(const std::string& text) {
    size_t lines = 0;
    for (char c : text) lines += c == '\n' ? 1 : 0;
    const size_t first = text.find('\n');
    return {lines, first == std::string::npos ? 0 : first};
}

TEST_F(CliTerminalTest, SizesInCharacters) {
    // 250 x 180 pixels; text cells are 0.5 wide per unit of height, the page's 1.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> environment;
        size_t columns, rows;
    } cases[] = {
        {{"-W", "50"}, {}, 50, 18},
        {{"--height", "18"}, {}, 50, 18},
        {{"-W", "7", "-H", "3"}, {}, 7, 3},
        {{"--width", "50", "--cell-aspect", "1"}, {}, 50, 36},
        {{"-W", "400"}, {}, 400, 144},  // larger than the picture: enlarged
        // Not a terminal: COLUMNS and LINES, less one row, else 80 x 24.
        {{"--fit"}, {"COLUMNS=100", "LINES=11"}, 28, 10},
        {{"--fit"}, {"COLUMNS=30"}, 30, 11},
        {{"--fit"}, {}, 64, 23},
        {{"--fit"}, {"COLUMNS=junk", "LINES=0"}, 64, 23},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        const CliResult r = Run(c.args, c.environment);
        EXPECT_EQ(r.code, 0) << shown << r.err;
        EXPECT_EQ(TextGrid(r.out), std::make_pair(c.rows, c.columns)) << shown;
    }

    // The same grid the core makes, cell for cell.
    EXPECT_EQ(Run({"-W", "50"}).out, Core(Characters(50, 0, false, 0.5), 1, AsciiTarget::kText));
    EXPECT_EQ(Run({"-f", "html", "-m", "2", "-W", "50", "--cells", "fg"}).out,
              Core(Characters(50, 0, false, 1.0), 2, AsciiTarget::kHtml));

    // Pictures take the pitches' cell shape: 10 columns of 250 x 180 at 9 x 9 are 7 rows,
    // at 9 x 18 four; the picture is (columns - 1) x pitch-x + 11 by (rows - 1) x pitch-y + 14.
    const struct {
        std::vector<std::string> args;
        uint32_t width, height;
    } pictures[] = {
        {{"-W", "10"}, 92, 68},
        {{"-W", "10", "--pitch-y", "18"}, 92, 68},
        {{"-W", "10", "-H", "2"}, 92, 23},
    };
    for (const auto& p : pictures) {
        std::vector<std::string> args = p.args;
        const std::string output = Path("glyphs.bmp").string();
        args.insert(args.end(), {"-o", output});
        const CliResult r = Run(args);
        EXPECT_EQ(r.code, 0) << r.err;
        const std::string bmp = ReadAll(output);
        ASSERT_GE(bmp.size(), 26u);
        auto le32 = [&bmp](size_t at) {
            uint32_t v = 0;
            for (size_t i = 0; i < 4; ++i) v |= uint32_t{uint8_t(bmp[at + i])} << (8 * i);
            return v;
        };
        EXPECT_EQ(le32(18), p.width) << p.args[1];
        EXPECT_EQ(le32(22), p.height) << p.args[1];
    }

    // The window's size limit holds for grids in characters as well.
    const CliResult big = Run({"-W", "1000", "-o", Path("big.png").string()});
    EXPECT_EQ(big.code, 1);
    EXPECT_NE(big.err.find("the picture of glyphs would be 9002 x 6485 pixels"), std::string::npos)
        << big.err;
}

TEST_F(CliTerminalTest, MatchAndCharsChooseHowCharactersArePicked) {
    const auto with = [](DocumentSettings settings, std::shared_ptr<const CellMatcher> matcher,
                         bool invert = false) {
        settings.sample.matcher = std::move(matcher);
        settings.sample.invert = invert;
        return settings;
    };
    DocumentSettings percent;
    percent.sample.percentage = 10;
    const DocumentSettings wide = Characters(50, 0, false, 0.5);
    const auto shape = TerminalMatcher(CharacterChoice::kShape);
    const struct {
        std::vector<std::string> args;
        DocumentSettings settings;
        int mode;
        AsciiTarget target;
    } cases[] = {
        {{"-W", "50", "--match", "tone"},
         with(wide, TerminalMatcher(CharacterChoice::kTone)),
         1,
         AsciiTarget::kText},
        {{"-W", "50", "--match", "ramp"}, with(wide, nullptr), 1, AsciiTarget::kText},
        {{"-W", "50", "--chars", " .oO@"},
         with(wide, TerminalMatcher(CharacterChoice::kShape, " .oO@")),
         1,
         AsciiTarget::kText},
        {{"-W", "50", "--invert"}, with(wide, shape, true), 1, AsciiTarget::kText},
        {{"-W", "50", "-f", "html", "-m", "2", "--chars", "<&>", "--cells", "fg"},
         with(Characters(50, 0, false, 1.0), TerminalMatcher(CharacterChoice::kShape, "<&>")),
         2,
         AsciiTarget::kHtml},
        // A percentage alone is the window's run and keeps its bytes; asked, it matches too.
        {{"-s", "10"}, percent, 1, AsciiTarget::kText},
        {{"-s", "10", "--match", "shape"}, with(percent, shape), 1, AsciiTarget::kText},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        const CliResult r = Run(c.args);
        EXPECT_EQ(r.code, 0) << shown << r.err;
        EXPECT_EQ(r.out, Core(c.settings, c.mode, c.target)) << shown;
    }
    // Only the characters asked for are used; markup characters are escaped in HTML.
    const CliResult chosen = Run({"-W", "50", "--chars", " .oO@"});
    EXPECT_EQ(chosen.out.find_first_not_of(" .oO@\r\n"), std::string::npos) << chosen.out;
    const CliResult html = Run({"-W", "50", "-f", "html", "--chars", "<&>"});
    EXPECT_EQ(html.out.find("<&"), std::string::npos);
    EXPECT_NE(html.out.find("&lt;"), std::string::npos);

    for (const std::vector<std::string>& wrong :
         std::vector<std::vector<std::string>>{{"--chars", ""}, {"--match", "best"}}) {
        const CliResult r = Run(wrong);
        EXPECT_EQ(r.code, 2) << wrong[0] << " " << wrong[1];
        EXPECT_NE(r.err.find(wrong[0]), std::string::npos) << r.err;
    }
}

TEST_F(CliTerminalTest, AnsiColourFollowsTheChoiceAndTheEnvironment) {
    auto ansi = [&](ColourDepth depth, int mode) {
        DocumentSettings settings = Characters(30, 0, false, 0.5);
        settings.colours = depth;
        return Core(settings, mode, AsciiTarget::kAnsi);
    };
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> environment;
        ColourDepth depth;
        int mode;
    } cases[] = {
        {{"--color", "truecolor"}, {"NO_COLOR=1"}, ColourDepth::kTrue, 2},
        {{"--color", "256"}, {}, ColourDepth::k256, 2},
        {{"--color", "16"}, {"COLORTERM=truecolor"}, ColourDepth::k16, 2},
        {{"--color", "none"}, {}, ColourDepth::kNone, 2},
        {{}, {"COLORTERM=24bit"}, ColourDepth::kTrue, 2},
        {{}, {"TERM=xterm-256color"}, ColourDepth::k256, 2},
        {{}, {"TERM=xterm"}, ColourDepth::k16, 2},
        {{}, {"NO_COLOR=1", "COLORTERM=truecolor"}, ColourDepth::kNone, 2},
        {{"-m", "3", "--color", "256"}, {}, ColourDepth::k256, 3},
        {{"-m", "1", "--color", "256"}, {}, ColourDepth::kNone, 1},
    };
    for (const auto& c : cases) {
        // Characters coloured on light paper: the ramp as the window reads it.
        std::vector<std::string> args = {"-f",      "ansi", "-W",      "30",
                                         "--cells", "fg",   "--paper", "light"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        // The test's own terminal does not count: what a case does not set is empty.
        std::vector<std::string> environment = c.environment;
        for (const char* unset : {"TERM=", "COLORTERM=", "NO_COLOR="}) {
            bool set = false;
            for (const std::string& entry : c.environment) set = set || entry.rfind(unset, 0) == 0;
            if (!set) environment.emplace_back(unset);
        }
        const CliResult r = Run(args, environment);
        EXPECT_EQ(r.code, 0) << shown << r.err;
        EXPECT_EQ(r.out, ansi(c.depth, c.mode)) << shown;
    }
    // Without a size, ANSI output to what is not a terminal is 80 columns wide.
    const CliResult fitted =
        Run({"-f", "ansi", "--color", "none", "--paper", "light"}, {"COLUMNS=", "LINES="});
    EXPECT_EQ(fitted.out, Core(Characters(80, 0, false, 0.5), 2, AsciiTarget::kAnsi));
}

TEST_F(CliTerminalTest, ATerminalGetsColouredCharactersFittedToIt) {
    // 40 x 13: a box of 40 x 12, which the picture's shape fills as 33 x 12.
    DocumentSettings fitted = Characters(40, 12, true, 0.5);
    fitted.colours = ColourDepth::k256;
    const CliResult shown = RunOnTerminal({picture_, "--cells", "fg", "--paper", "light"}, 40, 13,
                                          {"TERM=xterm-256color"});
    EXPECT_EQ(shown.code, 0);
    EXPECT_EQ(shown.out, Core(fitted, 2, AsciiTarget::kAnsi));

    const CliResult mono =
        RunOnTerminal({picture_, "-m", "1", "--paper", "light"}, 40, 13, {"TERM=xterm-256color"});
    EXPECT_EQ(mono.out, Core(fitted, 1, AsciiTarget::kAnsi));

    // A size, a format or an output keeps the window's text.
    DocumentSettings percent;
    percent.sample.percentage = 5;
    const CliResult text = RunOnTerminal({picture_, "-s", "5"}, 40, 13, {"TERM=xterm-256color"});
    EXPECT_EQ(text.out, Core(percent, 1, AsciiTarget::kText));
    // Any format on a terminal without a size fits it, with LF line ends.
    DocumentSettings page = Characters(40, 12, true, 1.0);
    page.newline = Newline::kLf;
    const CliResult html = RunOnTerminal({picture_, "-f", "html"}, 40, 13, {});
    EXPECT_EQ(html.out, Core(page, 1, AsciiTarget::kHtml));
}

TEST_F(CliTerminalTest, InvertPageAndLineEndsReachEveryFormat) {
    DocumentSettings inverted;
    inverted.sample.percentage = 10;
    inverted.sample.invert = true;
    DocumentSettings lf;
    lf.sample.percentage = 10;
    lf.newline = Newline::kLf;
    DocumentSettings page = lf;
    page.sample.invert = true;
    const struct {
        std::vector<std::string> args;
        std::string expected;
    } cases[] = {
        {{"--invert"}, Core(inverted, 1, AsciiTarget::kText)},
        {{"--invert", "-f", "html", "-m", "2"}, Core(inverted, 2, AsciiTarget::kHtml)},
        {{"--newline", "lf"}, Core(lf, 1, AsciiTarget::kText)},
        {{"--newline", "lf", "-f", "html", "-m", "3", "-c", "@"},
         Core(lf, 3, AsciiTarget::kHtml, "@")},
        {{"--html-page", "--newline", "lf", "--invert", "-m", "2"},
         Core(page, 2, AsciiTarget::kHtmlPage)},
        {{"--html-page", "-f", "html", "--newline", "lf", "--invert", "-m", "2"},
         Core(page, 2, AsciiTarget::kHtmlPage)},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"-s", "10"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        const CliResult r = Run(args);
        EXPECT_EQ(r.code, 0) << shown << r.err;
        EXPECT_EQ(r.out, c.expected) << shown;
    }
    // The page's title is the picture's name, also for a picture from a folder.
    const CliResult named = Run({"-s", "10", "--html-page"});
    EXPECT_NE(named.out.find("<title>picture.bmp</title>"), std::string::npos);
}

TEST_F(CliTerminalTest, TheFontPatternChoosesTheGlyphs) {
    auto core = [&](const std::string& pattern) {
        RecordingHost host;
        SampleSettings sampling;
        sampling.percentage = 10;
        const Result<Picture> rendered =
            RenderGlyphPicture(picture_, sampling, pattern, ConversionMode::kMonochrome, host);
        EXPECT_TRUE(rendered) << rendered.reason();
        const std::string path = Path("core.bmp").string();
        EXPECT_TRUE(SavePictureFile(rendered ? rendered->View() : Raster{}, path, kBmpWriter, 7));
        return ReadAll(path);
    };
    const std::string output = Path("glyphs.bmp").string();
    ASSERT_EQ(Run({"-s", "10", "-o", output, "--font", "DejaVu Sans Mono:bold"}).code, 0);
    const std::string bold = ReadAll(output);
    EXPECT_TRUE(bold == core("DejaVu Sans Mono:bold"));
    ASSERT_EQ(Run({"-s", "10", "-o", output}).code, 0);
    EXPECT_TRUE(ReadAll(output) == core("Courier"));
    EXPECT_FALSE(ReadAll(output) == bold) << "the pattern did not reach the glyphs";
}

TEST_F(CliTerminalTest, ConflictingOrBadValuesAreUsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"-s", "5", "-W", "3"},
        {"--fit", "-H", "2"},
        {"-W", "0"},
        {"-H", "abc"},
        {"-W", "40000"},
        {"--cell-aspect", "0"},
        {"--cell-aspect", "x"},
        {"--color", "8"},
        {"--color", "TRUECOLOR"},
        {"--newline", "cr"},
        {"--html-page", "-f", "png"},
        {"--html-page", "-f", "ansi"},
        {"--font", ""},
        {"-f", "ansii"},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        const CliResult r = Run(args);
        EXPECT_EQ(r.code, 2) << shown << r.err;
        EXPECT_EQ(r.out, "") << shown;
        EXPECT_EQ(r.err.rfind("glyphcast-cli: ", 0), 0u) << shown << r.err;
    }
}

}  // namespace
}  // namespace glyphcast
