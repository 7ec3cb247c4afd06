#include "cli/cli_host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/text_rules.h"
#include "base/tick_counter.h"

namespace glyphcast {
namespace {

// Runs shorter than this finish before a bar would be worth looking at.
constexpr uint32_t kProgressDelayMs = 500;
// The clock is read at most once per this many cells (a power of two), never per cell.
constexpr int32_t kCellsPerClockCheck = 4096;
constexpr int kBarWidth = 40;

void WriteAllTo(int fd, const std::string& text) {
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written <= 0) return;  // a bar that cannot be drawn is not worth failing a run
        data += written;
        left -= static_cast<size_t>(written);
    }
}

bool IsPipe(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode);
}

}  // namespace

int ProgressFd(int errorFd, int outputFd) {
    if (::isatty(errorFd) != 1 || IsPipe(outputFd)) return -1;
    return errorFd;
}

CliHost::CliHost(const CliSettings& settings, int barFd)
    : settings_(settings), barFd_(barFd), startTick_(TickCount()) {}

CliHost::~CliHost() {
    ClearProgress();
}

std::string CliHost::FontSizeText() {
    return DecimalText(settings_.fontSize);
}

void CliHost::Status(const std::string& /*line*/) {
    // Standard output may carry the converted text, and the bar says enough on standard
    // error; the window's status lines have no place here.
}

void CliHost::ProgressRange(int32_t maximum) {
    maximum_ = maximum;
    // An encode reports rows, far fewer steps than a pass has cells: the clock is read at
    // multiples of a power of two no larger than a hundredth of the range, so a short range
    // still moves the bar.
    int32_t step = 1;
    while (step < kCellsPerClockCheck && step * 2 <= maximum / 100) step *= 2;
    checkMask_ = step - 1;
}

void CliHost::Progress(int32_t position) {
    if (barFd_ < 0) return;
    if (position == 0) {
        ClearProgress();
        return;
    }
    if ((position & checkMask_) != 0 && position != maximum_) return;
    if (TicksSince(startTick_, TickCount()) < kProgressDelayMs) return;
    Draw(position);
}

void CliHost::Draw(int32_t position) {
    if (maximum_ <= 0) return;
    const int percent = static_cast<int>(int64_t{position} * 100 / maximum_);
    if (percent == shownPercent_) return;
    shownPercent_ = percent;
    const int filled = percent * kBarWidth / 100;
    std::string bar = "\r[";
    bar.append(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kBarWidth - filled), '.');
    bar += "] " + RightJustified(DecimalText(percent), 3, ' ') + "%";
    WriteAllTo(barFd_, bar);
    drawn_ = true;
}

void CliHost::ClearProgress() {
    if (!drawn_) return;
    // Overwrite the bar with blanks and return to the start of the line.
    WriteAllTo(barFd_, "\r" + std::string(kBarWidth + 8, ' ') + "\r");
    drawn_ = false;
    shownPercent_ = -1;
}

}  // namespace glyphcast
