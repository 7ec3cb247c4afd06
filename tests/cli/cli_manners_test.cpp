// How the converter behaves as a terminal tool: the terminal's background asked or read,
// sizes and line ends on standard output, several pictures, TERM=dumb, Ctrl-C during colour
// output, the progress bar, transparency on the paper, pictures without a size, and the
// messages for a bad output, an unknown font and the completion. Terminal cases run the
// converter on a pseudo-terminal that is its standard input, output and error at once.

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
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

// A run whose standard output is a pipe to the test and whose controlling terminal is a
// pseudo-terminal (also its standard input and error) that answers the background query
// after a delay, or never.
struct SlowTerminal {
    std::string answer;     // written once the converter asks OSC 11, answerAfterMs later
    int answerAfterMs = 0;  // ("" answer: never)
    int drainAfterMs = 0;   // standard output is read only this long after the query
};
struct SlowTerminalRun {
    std::string out;       // standard output
    std::string shown;     // what the terminal showed (echo included)
    std::string leftover;  // what the terminal held for the next program after the run
    int status = -1;
    std::chrono::milliseconds took{0};  // from start to the end of the run
};

SlowTerminalRun RunBehindSlowTerminal(const std::vector<std::string>& args,
                                      const SlowTerminal& terminal) {
    std::vector<std::string> all = {kCli};
    all.insert(all.end(), args.begin(), args.end());
    int output[2];
    if (::pipe(output) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    struct winsize size {};
    size.ws_col = 60;
    size.ws_row = 20;
    int master = -1;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
        ADD_FAILURE() << "no pseudo-terminal available";
        return {};
    }
    if (pid == 0) {
        // The shell's part: runs the converter, then reads what the terminal holds for it.
        ::dup2(output[1], 1);
        ::close(output[0]);
        ::close(output[1]);
        for (const char* name : {"COLUMNS", "LINES", "NO_COLOR", "COLORTERM", "COLORFGBG"}) {
            ::unsetenv(name);
        }
        ::setenv("TERM", "xterm-256color", 1);
        ::setenv("LSAN_OPTIONS", "print_suppressions=0", 1);
        const pid_t converter = ::fork();
        if (converter == 0) {
            std::vector<char*> argv;
            for (std::string& a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(kCli.c_str(), argv.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(converter, &status, 0);
        ::close(1);
        struct termios modes {};
        ::tcgetattr(0, &modes);
        modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        modes.c_cc[VMIN] = 0;
        modes.c_cc[VTIME] = 5;  // half a second for bytes still on their way
        ::tcsetattr(0, TCSANOW, &modes);
        std::string left = "<left:";
        char buffer[256];
        for (ssize_t got; (got = ::read(0, buffer, sizeof buffer)) > 0;) {
            left.append(buffer, static_cast<size_t>(got));
        }
        left += ">";
        [[maybe_unused]] ssize_t put = ::write(2, left.data(), left.size());
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    ::close(output[1]);
    SlowTerminalRun run;
    std::optional<std::chrono::steady_clock::time_point> asked;
    bool answered = terminal.answer.empty();
    bool outputOpen = true;
    bool terminalOpen = true;
    char buffer[65536];
    while (terminalOpen || outputOpen) {
        const auto now = std::chrono::steady_clock::now();
        const bool draining =
            asked && now - *asked >= std::chrono::milliseconds(terminal.drainAfterMs);
        if (asked && !answered &&
            now - *asked >= std::chrono::milliseconds(terminal.answerAfterMs)) {
            answered = true;
            [[maybe_unused]] ssize_t put =
                ::write(master, terminal.answer.data(), terminal.answer.size());
        }
        struct pollfd ready[2] = {{terminalOpen ? master : -1, POLLIN, 0},
                                  {outputOpen && (draining || !asked) ? output[0] : -1, POLLIN, 0}};
        if (::poll(ready, 2, 10) < 0 && errno != EINTR) break;
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) break;
        if ((ready[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got <= 0) {
                terminalOpen = false;
            } else {
                run.shown.append(buffer, static_cast<size_t>(got));
                if (!asked && run.shown.find("\x1b]11;?") != std::string::npos) {
                    asked = std::chrono::steady_clock::now();
                }
            }
        }
        if ((ready[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t got = ::read(output[0], buffer, sizeof buffer);
            if (got <= 0) {
                outputOpen = false;
                run.took = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start);
            } else {
                run.out.append(buffer, static_cast<size_t>(got));
            }
        }
    }
    ::close(master);
    ::close(output[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const size_t left = run.shown.rfind("<left:");
    if (left != std::string::npos) {
        const size_t end = run.shown.rfind('>');
        run.leftover = run.shown.substr(left + 6, end - left - 6);
        run.shown.erase(left);
    }
    return run;
}

class CliMannersTest : public TempFolderTest {
  protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        picture_ = WriteBmp("picture.bmp", 250, 180, PatternPixel).string();
    }
    CliResult Run(const std::vector<std::string>& args, std::vector<std::string> environment = {}) {
        CliStreams streams;
        // What a case does not set is empty, not the test's own.
        for (const char* unset :
             {"COLUMNS=", "LINES=", "NO_COLOR=", "COLORTERM=", "COLORFGBG=", "TERM="}) {
            const bool set =
                std::any_of(environment.begin(), environment.end(),
                            [&](const std::string& e) { return e.rfind(unset, 0) == 0; });
            if (!set) environment.emplace_back(unset);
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
    const auto nothing = [](const char*) { return std::string(); };
    EXPECT_EQ(ResolvePaper("dark", false, Paper::kLight, lookup), Paper::kDark);
    EXPECT_EQ(ResolvePaper("auto", false, Paper::kDark, lookup), Paper::kLight);
    EXPECT_EQ(ResolvePaper("auto", false, Paper::kDark, nothing), Paper::kDark);
    EXPECT_EQ(ResolvePaper("auto", false, Paper::kLight, nothing), Paper::kLight);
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

TEST_F(CliMannersTest, ASlowTerminalIsAskedThroughThePipeAndNothingReachesTheShell) {
    // Text into a pipe is drawn for the controlling terminal's paper: the answer decides.
    const std::vector<std::string> args = {picture_, "-W", "30"};
    const std::string light = Run({picture_, "-W", "30", "--paper", "light"}).out;
    const std::string dark = Run({picture_, "-W", "30", "--paper", "dark"}).out;
    ASSERT_NE(light, dark);
    const std::string black = "\x1b]11;rgb:0000/0000/0000\x1b\\\x1b[?62;22c";
    const std::string white = "\x1b]11;rgb:ffff/ffff/ffff\x07\x1b[?62;22c";
    const struct {
        SlowTerminal terminal;
        const std::string& expected;
        int atLeastMs, atMostMs;
        const char* what;
    } cases[] = {
        {{black, 300, 0}, dark, 250, 2000, "an answer after 300 ms is waited for"},
        {{white, 300, 0}, light, 250, 2000, "a light one too"},
        {{"", 0, 0}, light, 900, 3000, "no answer: light after 1 s, for text"},
        // The answer comes after the second of waiting, while the run is still writing: it
        // is read and dropped, not typed into the shell.
        {{black, 1400, 2500}, light, 2400, 8000, "a late answer"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> given = args;
        // A larger run for the late answer, so that it outlasts the pipe's buffer.
        if (c.terminal.drainAfterMs > 0) given = {picture_, "-W", "600"};
        const SlowTerminalRun run = RunBehindSlowTerminal(given, c.terminal);
        EXPECT_EQ(run.status, 0) << c.what;
        if (c.terminal.drainAfterMs == 0) {
            EXPECT_EQ(run.out, c.expected) << c.what;
        }
        EXPECT_GE(run.took.count(), c.atLeastMs) << c.what;
        EXPECT_LE(run.took.count(), c.atMostMs) << c.what;
        EXPECT_EQ(run.leftover, "") << c.what;
        // Nothing of the answer was echoed either: the terminal shows the query alone.
        EXPECT_EQ(run.shown, "\x1b]11;?\x1b\\\x1b[c") << c.what;
    }
    const SlowTerminalRun late =
        RunBehindSlowTerminal({picture_, "-W", "600"}, {black, 1400, 2500});
    EXPECT_EQ(late.out, Run({picture_, "-W", "600", "--paper", "light"}).out);

    // No question where the answer changes nothing: the paper given, HTML, pictures.
    for (const std::vector<std::string>& quiet :
         std::vector<std::vector<std::string>>{{picture_, "-W", "30", "--paper", "dark"},
                                               {picture_, "-W", "30", "-f", "html"},
                                               {picture_, "-W", "30", "-f", "png"}}) {
        const SlowTerminalRun run = RunBehindSlowTerminal(quiet, {black, 0, 0});
        EXPECT_EQ(run.status, 0) << quiet[3];
        EXPECT_EQ(run.shown, "") << quiet[3];
        EXPECT_LT(run.took.count(), 900) << quiet[3];
    }
}

TEST_F(CliMannersTest, APercentageWiderThanTheTerminalIsExplained) {
    // 250 x 180 at 80 %: 160 x 80 characters on a terminal of 60 columns.
    const TerminalRun wide = RunInTerminal({picture_, "-s", "80"}, {});
    EXPECT_EQ(wide.status, 0);
    EXPECT_NE(wide.shown.find(": -s 80 is 160 x 80 characters (a percentage of the picture); -W "
                              "60 fits the terminal"),
              std::string::npos)
        << wide.shown.substr(0, 300);
    const TerminalRun narrow = RunInTerminal({picture_, "-s", "20"}, {});
    EXPECT_EQ(narrow.shown.find("-W 60"), std::string::npos);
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
    // Into a file, the terminal that is standard output and error shows the progress bar.
    const TerminalRun filed =
        RunInTerminal({large, "-W", "250", "-o", Path("large.png").string()}, {});
    EXPECT_EQ(filed.status, 0);
    EXPECT_NE(filed.shown.find("%"), std::string::npos) << "no progress bar";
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

TEST_F(CliMannersTest, EveryDestinationGetsTheSameArt) {
    // Without -s: a pipe, a named file and a folder get the same characters and line ends,
    // with or without -W.
    for (const std::vector<std::string>& size :
         std::vector<std::vector<std::string>>{{}, {"-W", "50"}, {"-m", "2", "-f", "html"}}) {
        std::vector<std::string> args = {picture_};
        args.insert(args.end(), size.begin(), size.end());
        const std::string piped = Run(args).out;
        const bool html = size.size() == 4;
        const std::string file = Path(html ? "one.html" : "one.txt").string();
        std::vector<std::string> toFile = args;
        toFile.insert(toFile.end(), {"-o", file});
        ASSERT_EQ(Run(toFile).code, 0);
        std::vector<std::string> toFolder = args;
        toFolder.insert(toFolder.end(), {"-o", Path("folder").string() + "/"});
        ASSERT_EQ(Run(toFolder).code, 0);
        EXPECT_EQ(piped.find('\r'), std::string::npos);
        EXPECT_EQ(ReadAll(file), piped) << args.size();
        EXPECT_EQ(ReadAll(Path(html ? "folder/picture.html" : "folder/picture.txt")), piped)
            << args.size();
    }
    // --color: auto colours a terminal only; always and a depth colour a pipe too, whatever
    // NO_COLOR says; never is none.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> environment;
        const char* escape;  // expected in the output, or nullptr for none at all
    } colours[] = {
        {{}, {"TERM=xterm-256color"}, nullptr},
        {{"--color", "always"}, {"TERM=xterm-256color"}, "\x1b[48;5;"},
        {{"--color", "always"}, {"TERM=xterm", "NO_COLOR=1"}, "\x1b["},
        {{"--color", "truecolor"}, {}, "\x1b[48;2;"},
        {{"--color", "never"}, {"COLORTERM=truecolor"}, nullptr},
        {{"--color", "never", "-f", "ansi"}, {"COLORTERM=truecolor"}, nullptr},
    };
    for (const auto& c : colours) {
        std::vector<std::string> args = {picture_, "-W", "20"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliResult r = Run(args, c.environment);
        EXPECT_EQ(r.code, 0) << r.err;
        if (c.escape == nullptr) {
            EXPECT_EQ(r.out.find("\x1b["), std::string::npos) << args.size();
        } else {
            EXPECT_NE(r.out.find(c.escape), std::string::npos) << c.escape;
        }
    }
}

TEST_F(CliMannersTest, FlatAreasAreBlanksInTheirColour) {
    // Copied from the terminal, a flat picture of a colour the terminal has is blanks, not
    // characters drawn in the colour behind them; at every depth (16 colours too get fitted
    // cells by default). A colour between a palette's entries is drawn as ink on paper.
    const struct {
        const char* depth;
        Colour colour;
    } cases[] = {
        {"truecolor", MakeColour(200, 120, 40)},
        {"256", PaletteEntry(172)},
        {"16", PaletteEntry(1)},
    };
    for (const auto& c : cases) {
        const Colour colour = c.colour;
        const std::string flat =
            WriteBmp("flat.bmp", 120, 80, [colour](int, int) { return colour; }).string();
        const CliResult r = Run({flat, "-W", "12", "--color", c.depth});
        EXPECT_EQ(r.code, 0) << r.err;
        const std::string text = std::regex_replace(r.out, std::regex("\x1b\\[[0-9;]*m"), "");
        EXPECT_EQ(text.find_first_not_of(" \n"), std::string::npos) << c.depth << ": " << text;
        EXPECT_NE(r.out.find("\x1b[4"), std::string::npos) << c.depth << ": no background";
    }
}

TEST_F(CliMannersTest, HtmlOfColourCellsIsTheTerminalsView) {
    // Without -s a page of coloured characters is the terminal's cells: each run of a line
    // with the same background and glyph colour one span; --cells fg and -s keep the
    // characters coloured on the page, and --cells fgbg asks for cells with -s too.
    const struct {
        std::vector<std::string> args;
        bool cells;
    } cases[] = {
        {{"-m", "2"}, true},
        {{"-m", "2", "-W", "40", "--html-page"}, true},
        {{"-m", "2", "--cells", "fg"}, false},
        {{"-m", "2", "-s", "10"}, false},
        {{"-m", "2", "-s", "10", "--cells", "fgbg"}, true},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {picture_, "-f", "html"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliResult r = Run(args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out.find("<span style='background:#") != std::string::npos, c.cells)
            << c.args.back();
        EXPECT_EQ(r.out.find("<font") != std::string::npos, !c.cells) << c.args.back();
        const size_t opened = static_cast<size_t>(std::count(r.out.begin(), r.out.end(), '<'));
        EXPECT_GT(opened, 10u);
    }
    // Spans are balanced, one per run: a flat picture is a single blank span per line.
    const std::string flat =
        WriteBmp("flat.bmp", 120, 80, [](int, int) { return MakeColour(30, 90, 150); }).string();
    const CliResult page = Run({flat, "-f", "html", "-m", "2", "-W", "10"});
    const std::string line = "<span style='background:#1E5A96'>          </span>\n";
    size_t lines = 0;
    for (size_t at = page.out.find(line); at != std::string::npos;
         at = page.out.find(line, at + 1)) {
        ++lines;
    }
    EXPECT_GT(lines, 0u) << page.out;
    // Every line of the page but the opening one is such a line.
    EXPECT_EQ(std::count(page.out.begin(), page.out.end(), '\n'), lines + 1) << page.out;
}

TEST_F(CliMannersTest, AnAnimationSaysWhichFrameItGave) {
    // 1 x 1 frames: an image descriptor, the LZW code size 2 and one block of data each.
    const std::string header("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff", 19);
    const std::string frame("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00", 15);
    const struct {
        int frames;
        std::string note;
    } cases[] = {{1, ""}, {24, "first frame of 24\n"}};
    for (const auto& c : cases) {
        std::string gif = header;
        for (int i = 0; i < c.frames; ++i) gif += frame;
        gif += ';';
        const std::string path = Path("anim.gif").string();
        std::ofstream(path, std::ios::binary) << gif;
        const CliResult r = Run({path, "-W", "4"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, c.note.empty() ? "" : "glyphcast-cli: " + path + ": " + c.note);
    }
}

TEST_F(CliMannersTest, OptionsSpelledAsOtherConvertersSpellThemGetAHint) {
    const struct {
        std::vector<std::string> args;
        std::string hint;
    } cases[] = {
        {{"--colors", "256"}, "--color auto, always"},
        {{"--colors=full"}, "--color auto, always"},
        {{"--size", "80x40"}, "-W 80 -H 40"},
        {{"-s", "120x30"}, "-W 120 -H 30"},
        {{"-s80x25"}, "-W 80 -H 25"},
        {{"--symbols", "ascii"}, "--chars"},
        {{"--term-fit"}, "--fit"},
        {{"--background", "dark"}, "--paper dark"},
        {{"--html"}, "-f html"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {picture_};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliResult r = Run(args);
        EXPECT_EQ(r.code, 2) << c.args[0];
        EXPECT_NE(r.err.find(c.hint), std::string::npos) << c.args[0] << ": " << r.err;
    }
    // Other mistakes get no hint.
    const CliResult plain = Run({picture_, "--frobnicate"});
    EXPECT_EQ(plain.code, 2);
    EXPECT_EQ(std::count(plain.err.begin(), plain.err.end(), '\n'), 3) << plain.err;

    // --help fits the terminal's width.
    for (const char* columns : {"COLUMNS=60", "COLUMNS=100"}) {
        const CliResult help = Run({"--help"}, {columns});
        const size_t width = std::stoul(std::string(columns).substr(8));
        size_t start = 0;
        for (size_t end; (end = help.out.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = help.out.substr(start, end - start);
            size_t shown = 0;
            for (char ch : line) shown += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
            // An option's name alone may be longer than a narrow terminal; its text is not.
            if (line.rfind("  -", 0) != 0) {
                EXPECT_LE(shown, width) << line;
            }
        }
    }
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

TEST_F(CliMannersTest, PicturesWithoutASizeAreTheConvertersSize) {
    // 31 hundreds of pixels across: the window's 30 % would be 930 columns, 8372 pixels, over
    // the limit. Without -s the picture is 80 columns of 9 pixels: 80 x 9 + 2 pixels across.
    const std::string wide = WriteBmp("wide.bmp", 3100, 200, PatternPixel).string();
    const std::string output = Path("wide.bmp.out").string();
    const CliResult sized = Run({wide, "-f", "bmp", "-o", output});
    EXPECT_EQ(sized.code, 0) << sized.err;
    EXPECT_EQ(sized.err, "");
    const std::string bmp = ReadAll(output);
    ASSERT_GE(bmp.size(), 26u);
    EXPECT_EQ(static_cast<unsigned char>(bmp[18]) | static_cast<unsigned char>(bmp[19]) << 8,
              79 * 9 + 11);
    // A size given is refused as before.
    EXPECT_EQ(Run({wide, "-o", Path("wide.png").string(), "-s", "30"}).code, 1);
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
