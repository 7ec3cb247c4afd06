#include "cli/terminal_output.h"

#include <sys/ioctl.h>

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
    if (error != std::errc() || stop != end || value <= 0) return 0;
    return value;
}

}  // namespace

GridSize FitBox(int fd, const EnvironmentLookup& lookup) {
    GridSize terminal;
    struct winsize size {};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        terminal = {size.ws_col, size.ws_row};
    } else {
        terminal.columns = PositiveNumber(lookup("COLUMNS"));
        terminal.rows = PositiveNumber(lookup("LINES"));
        if (terminal.columns == 0) terminal.columns = kDefaultTerminal.columns;
        if (terminal.rows == 0) terminal.rows = kDefaultTerminal.rows;
    }
    // One row stays free for the prompt; a terminal of one row still gets one.
    terminal.rows = terminal.rows > 1 ? terminal.rows - 1 : 1;
    return terminal;
}

int32_t StandardOutputColumns(const EnvironmentLookup& lookup) {
    const int32_t columns = PositiveNumber(lookup("COLUMNS"));
    return columns > 0 ? std::min(columns, kMaxSide) : kDefaultTerminal.columns;
}

void ApplyTerminalDefaults(CliSettings& settings, bool stdoutIsTerminal,
                           const EnvironmentLookup& lookup) {
    const bool sizeGiven =
        settings.percentGiven || settings.columns > 0 || settings.rows > 0 || settings.fit;
    const bool toStandardOutput = settings.output == "-";
    if (stdoutIsTerminal && toStandardOutput && settings.format.empty() && !settings.htmlPage &&
        !settings.percentGiven) {
        settings.format = "ansi";
    }
    if (toStandardOutput && !sizeGiven) {
        if (stdoutIsTerminal) {
            settings.fit = true;
        } else {
            settings.columns = StandardOutputColumns(lookup);
        }
        if (!settings.newlineGiven) settings.newline = "lf";
    }
    if (settings.format != "ansi") return;
    if (!sizeGiven && !toStandardOutput) settings.fit = true;
    if (!settings.modeGiven) settings.mode = ConversionMode::kColoured;
}

}  // namespace glyphcast
