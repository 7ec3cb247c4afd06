/*
 * Works out how many character cells a run may fill, then completes the settings the user left
 * open. FitBox tries its size sources in turn and DefaultColumns keeps only the width it finds.
 * ApplyTerminalDefaults edits the settings in place, and its order matters: the colour is
 * normalised before the format is chosen, and the format then decides whether the mode changes.
 */
#include "cli/terminal_output.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string>

#include "image/picture_load.h"

namespace glyphcast {
namespace {

constexpr GridSize kDefaultTerminal = {80, 24};

// A positive whole number, or 0 for anything else.
int32_t PositiveNumber(const std::string& text) {
    int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // The whole text must be the number: "80x" stops before its end, and empty or overflowing text
    // sets error, so all give 0.
    if (error != std::errc() || stop != end || value <= 0) return 0;
    return value;
}

}  // namespace

GridSize FitBox(int fd, const EnvironmentLookup& lookup) {
    GridSize terminal;
    struct winsize size {};
    // A terminal may answer with zero columns or rows; that counts as unknown.
    bool known = ::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0;
    if (!known) {
        const int controlling = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
        if (controlling >= 0) {
            known =
                ::ioctl(controlling, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0;
            ::close(controlling);
        }
    }
    if (known) {
        terminal = {size.ws_col, size.ws_row};
    } else {
        // Each side falls back separately: COLUMNS=120 without LINES gives 120 x 24, returned as
        // 120 x 23.
        terminal.columns = PositiveNumber(lookup("COLUMNS"));
        terminal.rows = PositiveNumber(lookup("LINES"));
        if (terminal.columns == 0) terminal.columns = kDefaultTerminal.columns;
        if (terminal.rows == 0) terminal.rows = kDefaultTerminal.rows;
    }
    terminal.columns = std::min(terminal.columns, kMaxSide);
    // One row stays free for the prompt; a terminal of one row still gets one.
    terminal.rows = terminal.rows > 1 ? std::min(terminal.rows - 1, kMaxSide) : 1;
    return terminal;
}

int32_t DefaultColumns(int fd, const EnvironmentLookup& lookup) {
    return FitBox(fd, lookup).columns;
}

void ApplyTerminalDefaults(CliSettings& settings, bool stdoutIsTerminal,
                           const EnvironmentLookup& lookup) {
    const bool toStandardOutput = settings.output == "-";
    const bool drawnOnTerminal = stdoutIsTerminal && toStandardOutput;
    // Must come before colourAsked, which would otherwise take "never" for a request for colour.
    if (settings.colour == "never") settings.colour = "none";
    const bool colourAsked = settings.colour != "auto" && settings.colour != "none";
    if (settings.format.empty() && !settings.htmlPage && toStandardOutput &&
        ((drawnOnTerminal && !settings.percentGiven) || colourAsked)) {
        settings.format = "ansi";
    }
    if (!settings.percentGiven) {
        if (settings.columns == 0 && settings.rows == 0 && !settings.fit) {
            if (drawnOnTerminal) {
                settings.fit = true;
            } else {
                settings.columns = DefaultColumns(STDOUT_FILENO, lookup);
            }
        }
        if (!settings.newlineGiven) settings.newline = "lf";
    }
    // A format the user set to "ansi" gets past this too, even with a percentage.
    if (settings.format != "ansi") return;
    if (!settings.modeGiven) settings.mode = ConversionMode::kColoured;
}

}  // namespace glyphcast
