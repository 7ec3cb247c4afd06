#include "cli/terminal_paper.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

#include "cli/process_signals.h"

namespace glyphcast {
namespace {

// A terminal over a slow link answers late; every terminal answers the attributes request.
constexpr int kQueryTimeoutMs = 1000;

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One part of an X "rgb:" colour value, scaled to 0 .. 1; advances pos past it.
std::optional<double> HexPart(std::string_view text, size_t& pos) {
    int digits = 0;
    unsigned value = 0;
    while (pos < text.size() && digits < 4 && HexValue(text[pos]) >= 0) {
        value = value * 16 + static_cast<unsigned>(HexValue(text[pos]));
        ++pos;
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    return value / static_cast<double>((1u << (4 * digits)) - 1);
}

// True once text holds the answer to the device attributes request: ESC [ ? ... c.
bool HasAttributesReply(std::string_view text) {
    const size_t start = text.find("\x1b[?");
    return start != std::string_view::npos && text.find('c', start) != std::string_view::npos;
}

// A query whose second answer had not come in time: the terminal and the modes to put back.
// Read by FinishTerminalQuery, also from a signal handler.
std::atomic<int> g_openQueryFd{-1};
struct termios g_savedModes {};

void WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        text.remove_prefix(static_cast<size_t>(written));
    }
}

}  // namespace

std::optional<Paper> ParsePaper(std::string_view word) {
    if (word == "dark") return Paper::kDark;
    if (word == "light") return Paper::kLight;
    return std::nullopt;
}

std::optional<Paper> PaperFromReply(std::string_view text) {
    const size_t start = text.find("]11;rgb:");
    if (start == std::string_view::npos) return std::nullopt;
    size_t pos = start + 8;
    double parts[3] = {};
    for (int i = 0; i < 3; ++i) {
        const std::optional<double> part = HexPart(text, pos);
        if (!part) return std::nullopt;
        parts[i] = *part;
        if (i < 2) {
            if (pos >= text.size() || text[pos] != '/') return std::nullopt;
            ++pos;
        }
    }
    // Relative luminance of the sRGB colour, roughly: light paper from a middle grey up.
    const double luminance = 0.2126 * parts[0] + 0.7152 * parts[1] + 0.0722 * parts[2];
    return luminance >= 0.5 ? Paper::kLight : Paper::kDark;
}

std::optional<Paper> PaperFromColorFgBg(const std::string& value) {
    const size_t last = value.rfind(';');
    if (last == std::string::npos) return std::nullopt;
    const std::string field = value.substr(last + 1);
    if (field.empty() || field.size() > 2 ||
        field.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const int number = std::stoi(field);
    if (number > 15) return std::nullopt;
    return (number <= 6 || number == 8) ? Paper::kDark : Paper::kLight;
}

std::optional<Paper> AskTerminalPaper(int fd, int timeoutMs) {
    if (fd < 0 || ::isatty(fd) != 1 || ::tcgetpgrp(fd) != ::getpgrp()) return std::nullopt;
    if (g_openQueryFd.load() >= 0) return std::nullopt;
    struct termios saved {};
    if (::tcgetattr(fd, &saved) != 0) return std::nullopt;
    struct termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    quiet.c_cc[VMIN] = 0;
    quiet.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &quiet) != 0) return std::nullopt;

    WriteAll(fd, "\x1b]11;?\x1b\\\x1b[c");
    std::string reply;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!HasAttributesReply(reply) && reply.size() < 1024) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        struct pollfd ready = {fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) break;
        char buffer[64];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        reply.append(buffer, static_cast<size_t>(got));
    }
    if (HasAttributesReply(reply)) {
        // Anything typed while asking went to the query; TCSAFLUSH drops what is left of it.
        ::tcsetattr(fd, TCSAFLUSH, &saved);
    } else {
        // The answers may still come: the terminal stays quiet until the run ends, and what
        // arrived by then is dropped with the modes put back.
        g_savedModes = saved;
        g_openQueryFd.store(fd);
        std::atexit(FinishTerminalQuery);
        SetTerminalRestore(FinishTerminalQuery);
    }
    return PaperFromReply(reply);
}

void FinishTerminalQuery() {
    const int fd = g_openQueryFd.exchange(-1);
    if (fd < 0) return;
    ::tcsetattr(fd, TCSAFLUSH, &g_savedModes);
}

int OpenControllingTerminal() {
    return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
}

Paper ResolvePaper(const std::string& choice, bool askTerminal, Paper unknown,
                   const EnvironmentLookup& lookup) {
    if (const std::optional<Paper> given = ParsePaper(choice)) return *given;
    if (askTerminal) {
        const int fd = OpenControllingTerminal();
        const std::optional<Paper> answer = AskTerminalPaper(fd, kQueryTimeoutMs);
        // A query still open keeps its terminal until the run ends.
        if (fd >= 0 && g_openQueryFd.load() != fd) ::close(fd);
        if (answer) return *answer;
    }
    if (const std::optional<Paper> named = PaperFromColorFgBg(lookup("COLORFGBG"))) return *named;
    return unknown;
}

Colour PaperColour(Paper paper) {
    return paper == Paper::kDark ? MakeColour(0, 0, 0) : MakeColour(255, 255, 255);
}

}  // namespace glyphcast
