// How the converter behaves as a terminal tool: the terminal's background asked or read,
// sizes and line ends on standard output, several pictures, TERM=dumb, Ctrl-C during colour
// output, the progress bar, transparency on the paper, pictures without a size, and the
// messages for a bad output, an unknown font and the completion. Terminal cases run the
// converter on a pseudo-terminal that is its standard input, output and error at once.

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "cli/terminal_paper.h"
#include "cli_process.h"
#include "convert/convert_test_support.h"
#include "image/codec_fixtures.h"

namespace glyphcast {
namespace {

using cli_testing::CliResult;
using cli_testing::CliStreams;
using cli_testing::kCli;
using convert_testing::PatternPixel;
using convert_testing::ReadAll;
using convert_testing::TempFolderTest;

struct TerminalRun {
    std::string shown;  // everything the converter wrote to the terminal
    int status = -1;    // exit status, or 128 + signal
};

// What the test's terminal does while the converter runs.
struct TerminalScript {
    std::string answer;       // written back once the converter asks OSC 11 ("": stays quiet)
    int interruptAfter = -1;  // SIGINT once this many bytes were shown (-1: never)
    std::vector<std::string> environment;
};

// Runs the converter with a 60 x 20 pseudo-terminal as its standard input, output and error.
TerminalRun RunInTerminal(const std::vector<std::string>& args, const TerminalScript& script) {
    std::vector<std::string> all = {kCli};
    all.insert(all.end(), args.begin(), args.end());
    struct winsize size {};
    size.ws_col = 60;
    size.ws_row = 20;
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
        ADD_FAILURE() << "no pseudo-terminal available";
        return {};
    }
    if (pid == 0) {
        for (const char* name : {"COLUMNS", "LINES", "NO_COLOR", "COLORTERM", "COLORFGBG"}) {
            ::unsetenv(name);
        }
        ::setenv("TERM", "xterm-256color", 1);
        ::setenv("LSAN_OPTIONS", "print_suppressions=0", 1);
        for (const std::string& entry : script.environment) {
            const size_t equals = entry.find('=');
            ::setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
        }
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::signal(SIGINT, SIG_DFL);
        ::execv(kCli.c_str(), argv.data());
        ::_exit(127);
    }
    TerminalRun run;
    bool answered = false;
    bool interrupted = false;
    char buffer[4096];
    for (;;) {
        struct pollfd ready = {master, POLLIN, 0};
        if (::poll(&ready, 1, 20000) <= 0) break;
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got <= 0) break;
        run.shown.append(buffer, static_cast<size_t>(got));
        if (!answered && !script.answer.empty() &&
            run.shown.find("\x1b]11;?") != std::string::npos) {
            answered = true;
            [[maybe_unused]] ssize_t put =
                ::write(master, script.answer.data(), script.answer.size());
        }
        if (!interrupted && script.interruptAfter >= 0 &&
            run.shown.size() >= static_cast<size_t>(script.interruptAfter)) {
            interrupted = true;
            ::kill(pid, SIGINT);
        }
    }
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// The picture part of what was shown: after the last query the converter wrote, if any.
std::string AfterQueries(const std::string& shown) {
    const size_t query = shown.rfind("\x1b[c");
    return query == std::string::npos ? shown : shown.substr(query + 3);
}

class CliMannersTest : public TempFolderTest {
  protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        picture_ = WriteBmp("picture.bmp", 250, 180, PatternPixel).string();
    }
    CliResult Run(const std::vector<std::string>& args, std::vector<std::string> environment = {}) {
        CliStreams streams;
        for (const char* unset : {"COLUMNS=", "LINES=", "NO_COLOR=", "COLORTERM=", "COLORFGBG="}) {
            environment.emplace_back(unset);
        }
        streams.environment = environment;
        return cli_testing::RunCli(args, dir_.string(), streams);
    }
    std::string picture_;
};

TEST(TerminalPaperTest, RepliesAndColorFgBgNameThePaper) {
    const struct {
        std::string reply;
        std::optional<Paper> paper;
    } replies[] = {
        {"\x1b]11;rgb:0000/0000/0000\x1b\\", Paper::kDark},
        {"\x1b]11;rgb:ffff/ffff/ffff\x07", Paper::kLight},
        {"junk\x1b]11;rgb:fd/f6/e3\x1b\\\x1b[?62;c", Paper::kLight},  // two digits a part
        {"\x1b]11;rgb:2828/2c2c/3434\x1b\\", Paper::kDark},
        {"\x1b[?62;c", std::nullopt},  // only the attributes: OSC 11 unknown
        {"\x1b]11;rgb:zz/00/00\x07", std::nullopt},
    };
    for (const auto& r : replies) EXPECT_EQ(PaperFromReply(r.reply), r.paper) << r.reply;
    const struct {
        std::string value;
        std::optional<Paper> paper;
    } variables[] = {
        {"15;0", Paper::kDark}, {"0;15", Paper::kLight}, {"default;default;7", Paper::kLight},
        {"7;8", Paper::kDark},  {"15", std::nullopt},    {"0;99", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& v : variables) EXPECT_EQ(PaperFromColorFgBg(v.value), v.paper) << v.value;
    auto lookup = [](const char* name) { return std::string(name) == "COLORFGBG" ? "0;15" : ""; };
    EXPECT_EQ(ResolvePaper("dark", false, lookup), Paper::kDark);
    EXPECT_EQ(ResolvePaper("auto", false, lookup), Paper::kLight);
    EXPECT_EQ(ResolvePaper("auto", false, [](const char*) { return std::string(); }), Paper::kDark);
}

TEST_F(CliMannersTest, TheTerminalIsAskedForItsBackground) {
    // Monochrome characters: dense where the picture is dark on light paper, where it is
    // bright on dark paper.
    const std::vector<std::string> args = {picture_, "-m", "1", "-W", "30"};
    auto with = [&](const std::string& paper) {
        std::vector<std::string> given = args;
        given.insert(given.end(), {"--paper", paper});
        return AfterQueries(RunInTerminal(given, {}).shown);
    };
    const std::string light = with("light");
    const std::string dark = with("dark");
    ASSERT_NE(light, dark);
    const struct {
        TerminalScript script;
        std::string expected;
        const char* what;
    } cases[] = {
        {{"\x1b]11;rgb:ffff/ffff/ffff\x1b\\\x1b[?62;c", -1, {}}, light, "light answer"},
        {{"\x1b]11;rgb:0000/0000/0000\x1b\\\x1b[?62;c", -1, {}}, dark, "dark answer"},
        {{"\x1b[?62;c", -1, {"COLORFGBG=0;15"}}, light, "no OSC 11, COLORFGBG"},
        {{"", -1, {"COLORFGBG=0;15"}}, light, "no answer at all"},
        {{"\x1b[?62;c", -1, {}}, dark, "nothing known"},
        {{"\x1b]11;rgb:ffff/ffff/ffff\x1b\\\x1b[?62;c", -1, {"TERM=dumb"}},
         dark,
         "a dumb terminal is not asked"},
    };
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        const TerminalRun run = RunInTerminal(args, c.script);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(run.status, 0) << c.what;
        EXPECT_EQ(AfterQueries(run.shown), c.expected) << c.what;
        EXPECT_LT(took, std::chrono::seconds(3)) << c.what;
    }
    // Asked only when standard input is the terminal too.
    const CliResult piped = Run({picture_, "-f", "ansi", "-m", "1", "-W", "30"});
    EXPECT_EQ(piped.out.find("\x1b]11"), std::string::npos);
}

TEST_F(CliMannersTest, ATerminalKeepsColourWithASizeAndGetsItBackAfterCtrlC) {
    const TerminalRun sized = RunInTerminal({picture_, "-W", "30", "--paper", "dark"}, {});
    EXPECT_EQ(sized.status, 0);
    EXPECT_NE(sized.shown.find("\x1b[48;5;"), std::string::npos) << "no colour cells";
    EXPECT_NE(sized.shown.find("\x1b[0m\r\n"), std::string::npos);
    // Standard error is the same terminal: no progress bar between the rows.
    EXPECT_EQ(sized.shown.find('%'), std::string::npos);

    // A picture large enough to be interrupted while it is written.
    const std::string large = WriteBmp("large.bmp", 1200, 1200, PatternPixel).string();
    TerminalScript interrupt;
    interrupt.interruptAfter = 1;
    const TerminalRun cut = RunInTerminal({large, "-W", "2000", "-H", "3000", "--paper", "dark",
                                           "--color", "truecolor", "--cells", "fg"},
                                          interrupt);
    EXPECT_EQ(cut.status, 128 + SIGINT);
    ASSERT_GE(cut.shown.size(), 8u);
    EXPECT_EQ(cut.shown.substr(cut.shown.size() - 7), "\x18\x1b[0m\r\n");
}

TEST_F(CliMannersTest, StandardOutputHasAWidthOfItsOwn) {
    auto lines = [](const std::string& text) {
        std::vector<std::string> all;
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            all.push_back(text.substr(start, end - start));
        }
        return all;
    };
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> environment;
        size_t columns;
        bool crlf;
    } cases[] = {
        {{}, {}, 80, false},
        {{}, {"COLUMNS=50"}, 50, false},
        {{"--newline", "crlf"}, {}, 80, true},
        {{"-s", "10"}, {}, 20, true},  // a percentage keeps the window's size and line end
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {picture_};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliResult r = Run(args, c.environment);
        EXPECT_EQ(r.code, 0) << r.err;
        const std::vector<std::string> rows = lines(r.out);
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows[0].size(), c.columns + (c.crlf ? 1 : 0)) << rows[0];
        EXPECT_EQ(r.out.find('\r') != std::string::npos, c.crlf);
    }
    // Every format: HTML too.
    EXPECT_EQ(Run({picture_, "-f", "html"}).out,
              Run({picture_, "-f", "html", "-W", "80", "--newline", "lf"}).out);
}

TEST_F(CliMannersTest, SeveralPicturesFollowOneAnother) {
    const std::string second = WriteBmp("second.bmp", 120, 90, PatternPixel).string();
    const CliResult both = Run({picture_, second, "-W", "20"});
    EXPECT_EQ(both.code, 0) << both.err;
    const std::string first = Run({picture_, "-W", "20"}).out;
    const std::string next = Run({second, "-W", "20"}).out;
    EXPECT_EQ(both.out, "==> " + picture_ + " <==\n" + first + "\n==> " + second + " <==\n" + next);
    // One that fails is reported; the others are still written, and the status says so.
    const CliResult failing = Run({Path("gone.bmp").string(), second, "-W", "20"});
    EXPECT_EQ(failing.code, 1);
    EXPECT_NE(failing.out.find(next), std::string::npos);
    EXPECT_NE(failing.err.find("gone.bmp"), std::string::npos);
}

TEST_F(CliMannersTest, ADumbTerminalGetsNoEscapes) {
    const CliResult dumb =
        Run({picture_, "-f", "ansi", "-W", "20"}, {"TERM=dumb", "COLORTERM=truecolor"});
    EXPECT_EQ(dumb.code, 0);
    EXPECT_FALSE(dumb.out.empty());
    EXPECT_EQ(dumb.out.find('\x1b'), std::string::npos);
    const TerminalRun shown = RunInTerminal({picture_}, {"", -1, {"TERM=dumb"}});
    EXPECT_EQ(shown.shown.find('\x1b'), std::string::npos);
}

TEST_F(CliMannersTest, TransparentPartsLieOnThePaper) {
    // Left half transparent with a dark stored colour, right half opaque mid grey.
    testing::PngSpec spec;
    spec.width = 200;
    spec.height = 100;
    spec.colour_type = 6;  // RGBA
    for (int y = 0; y < spec.height; ++y) {
        std::vector<uint8_t> row;
        for (int x = 0; x < spec.width; ++x) {
            const bool clear = x < spec.width / 2;
            row.insert(row.end(), {uint8_t(clear ? 0 : 128), uint8_t(clear ? 0 : 128),
                                   uint8_t(clear ? 0 : 128), uint8_t(clear ? 0 : 255)});
        }
        spec.rows.push_back(row);
    }
    const std::string logo = Path("logo.png").string();
    convert_testing::WriteBytes(logo, testing::EncodePng(spec));
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> same;
    } cases[] = {
        {{"-W", "20"}, {"-W", "20", "--background", "white"}},
        {{"-f", "ansi", "-W", "20", "--paper", "dark"},
         {"-f", "ansi", "-W", "20", "--paper", "dark", "--background", "black"}},
        {{"-f", "ansi", "-W", "20", "--paper", "light"},
         {"-f", "ansi", "-W", "20", "--paper", "light", "--background", "white"}},
        {{"-s", "10"}, {"-s", "10", "--background", "white"}},  // as the window lays them
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {logo};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::vector<std::string> same = {logo};
        same.insert(same.end(), c.same.begin(), c.same.end());
        const CliResult r = Run(args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, Run(same).out) << c.args[1];
    }
    // --background still wins.
    EXPECT_NE(Run({logo, "-W", "20", "--background", "black"}).out, Run({logo, "-W", "20"}).out);
}

TEST_F(CliMannersTest, PicturesWithoutASizeShrinkToTheLimit) {
    // 31 hundreds of pixels across: the default 30 % would be 930 columns, 8372 pixels.
    const std::string wide = WriteBmp("wide.bmp", 3100, 200, PatternPixel).string();
    const std::string output = Path("wide.png").string();
    const CliResult shrunk = Run({wide, "-o", output});
    EXPECT_EQ(shrunk.code, 0) << shrunk.err;
    EXPECT_EQ(shrunk.err,
              "glyphcast-cli: " + wide + ": -s 30 would be over 8192 pixels a side; using -s 29\n");
    EXPECT_TRUE(std::filesystem::exists(output));
    // A size given is refused as before.
    EXPECT_EQ(Run({wide, "-o", output, "-s", "30"}).code, 1);
}

TEST_F(CliMannersTest, DamagedPicturesConvertAndSayWhereTheDamageStarts) {
    constexpr int kW = 64;
    constexpr int kH = 48;
    std::vector<uint8_t> rgb;
    std::vector<uint8_t> indices;
    uint32_t seed = 7;
    for (int i = 0; i < kW * kH; ++i) {
        seed = seed * 1103515245u + 12345u;  // noise: the data spreads over the whole picture
        for (int c = 0; c < 3; ++c) rgb.push_back(static_cast<uint8_t>(seed >> (8 + 8 * c)));
        indices.push_back(static_cast<uint8_t>(seed >> 24));
    }
    std::vector<std::vector<uint8_t>> rows;
    for (int y = 0; y < kH; ++y)
        rows.emplace_back(rgb.begin() + y * kW * 3, rgb.begin() + (y + 1) * kW * 3);
    std::vector<Colour> palette;
    for (int i = 0; i < 256; ++i) palette.push_back(MakeColour(i, 255 - i, i / 2));
    const auto cut = [](std::vector<uint8_t> bytes, double keep) {
        bytes.resize(static_cast<size_t>(static_cast<double>(bytes.size()) * keep));
        return bytes;
    };
    const struct {
        const char* name;
        std::vector<uint8_t> whole;
        double keep;
        const char* rest;
    } cases[] = {
        {"baseline.jpg", testing::EncodeJpeg({.width = kW, .height = kH, .samples = rgb}), 0.5,
         "the rest is black"},
        {"progressive.jpg",
         testing::EncodeJpeg({.width = kW, .height = kH, .progressive = true, .samples = rgb}), 0.6,
         "the rest may be wrong"},
        {"idat.png", testing::EncodePng({.width = kW, .height = kH, .rows = rows}), 0.6,
         "the rest is black"},
        {"frame.gif",
         testing::EncodeGif({.width = kW,
                             .height = kH,
                             .palette = palette,
                             .frames = {{.width = kW,
                                         .height = kH,
                                         .indices = indices,
                                         .palette = {},
                                         .transparent = -1}}}),
         0.6, "the rest is black"},
    };
    const std::regex said("glyphcast-cli: (.*): damaged data after row ([0-9]+); (.*)\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string whole = Path(std::string("whole-") + c.name).string();
        const std::string damaged = Path(c.name).string();
        std::ofstream(whole, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.whole.data()), std::streamsize(c.whole.size()));
        const std::vector<uint8_t> bytes = cut(c.whole, c.keep);
        std::ofstream(damaged, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // The window's sizes, a size the converter chooses, and a picture of glyphs: each says
        // the same, and the run still succeeds.
        const std::vector<std::vector<std::string>> runs = {
            {"-o", Path("out.txt").string()},
            {"-W", "40", "--cells", "fg", "-f", "ansi"},
            {"-s", "20", "-o", Path("out.png").string()},
        };
        std::string first;
        for (const std::vector<std::string>& options : runs) {
            std::vector<std::string> args = {whole};
            args.insert(args.end(), options.begin(), options.end());
            const CliResult clean = Run(args);
            EXPECT_EQ(clean.code, 0) << clean.err;
            EXPECT_EQ(clean.err, "");
            args[0] = damaged;
            const CliResult r = Run(args);
            EXPECT_EQ(r.code, 0) << r.err;
            std::smatch parts;
            ASSERT_TRUE(std::regex_match(r.err, parts, said)) << r.err;
            EXPECT_EQ(parts[1], damaged);
            EXPECT_LT(std::stoi(parts[2]), kH);
            EXPECT_EQ(parts[3], c.rest);
            if (first.empty()) first = r.err;
            EXPECT_EQ(r.err, first) << options[0];
        }
    }
}

TEST_F(CliMannersTest, MessagesNameWhatIsWrong) {
    const struct {
        std::vector<std::string> args;
        int code;
        std::string message;
    } cases[] = {
        {{picture_, "-o", "/proc/version"},
         1,
         "glyphcast-cli: /proc/version: files cannot be created in its folder\n"},
        {{picture_, "--font", "Nosuch Family Glyphcast"},
         2,
         "no font family matches 'Nosuch Family Glyphcast'"},
        {{picture_, "--font", "monospace", "-s", "5", "-o", Path("a.png").string()}, 0, ""},
        {{picture_, "--font", "DejaVu Sans Mono:bold", "-s", "5", "-o", Path("b.png").string()},
         0,
         ""},
    };
    for (const auto& c : cases) {
        const CliResult r = Run(c.args);
        EXPECT_EQ(r.code, c.code) << c.args[2] << r.err;
        if (c.message.empty()) {
            EXPECT_EQ(r.err, "");
        } else if (c.code == 1) {
            EXPECT_EQ(r.err, c.message);
        } else {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        }
    }
}

TEST_F(CliMannersTest, ADoubleWidthCharacterKeepsRowsOnTheirLines) {
    const CliResult wide = Run(
        {picture_, "-f", "ansi", "-m", "3", "-c", "\xE5\x85\xA8", "-W", "40", "--color", "none"});
    EXPECT_EQ(wide.code, 0) << wide.err;
    const std::string row = wide.out.substr(0, wide.out.find('\n'));
    EXPECT_EQ(row.size(), 20u * 3) << "20 characters of two columns each";
}

TEST_F(CliMannersTest, TheCompletionWorksWithoutExtendedPatterns) {
    for (const char* name : {"a.jpg", "B.PNG", "notes.txt", "plain"}) {
        convert_testing::WriteText(Path(name), "x");
    }
    std::filesystem::create_directory(Path("sub"));
    auto complete = [&](const std::string& words) {
        const std::string script = Path("complete.sh").string();
        convert_testing::WriteText(
            script, "shopt -u extglob\nsource '" + std::string(GLYPHCAST_SOURCE_DIR) +
                        "/cli/glyphcast-cli.bash'\ncd '" + dir_.string() + "'\nCOMP_WORDS=(" +
                        words + ")\nCOMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n_glyphcast_cli\n" +
                        "printf '%s\\n' \"${COMPREPLY[@]}\" | sort\n");
        std::string out;
        if (FILE* pipe = ::popen(("bash " + script + " 2>&1").c_str(), "r")) {
            char buffer[4096];
            size_t got = 0;
            while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
            ::pclose(pipe);
        }
        return out;
    };
    EXPECT_EQ(complete("glyphcast-cli ''"), "B.PNG\na.jpg\npicture.bmp\nsub/\n");
    // A picture after -o would be the file replaced, perhaps the very one converted.
    EXPECT_EQ(complete("glyphcast-cli a.jpg -o ''"), "notes.txt\nsub/\n");
    EXPECT_EQ(complete("glyphcast-cli --output ''"), "notes.txt\nsub/\n");
    EXPECT_EQ(complete("glyphcast-cli a"), "a.jpg\n");
    // Font families with blanks come whole.
    const std::string fonts = complete("glyphcast-cli --font 'DejaVu Sans M'");
    if (fonts.empty()) GTEST_SKIP() << "fontconfig knows no DejaVu Sans Mono";
    EXPECT_EQ(fonts, "DejaVu Sans Mono\n");
}

}  // namespace
}  // namespace glyphcast
