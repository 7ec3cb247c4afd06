#pragma once

#include <cstdint>
#include <string>

#include "cli/cli_settings.h"
#include "convert/run_host.h"

namespace glyphcast {

// Where a progress line may be drawn: errorFd when it is a terminal and outputFd is not a
// pipe; else -1. The reader of a pipe (a pager) may own the terminal and draw over the line,
// or keep it on the screen after the run.
int ProgressFd(int errorFd, int outputFd);

// Answers a run's questions with the fixed command-line values and, when given a terminal's
// descriptor (barFd >= 0), draws a progress bar on it once the run has lasted half a second.
class CliHost final : public RunHost {
  public:
    CliHost(const CliSettings& settings, int barFd);
    ~CliHost() override;

    int32_t FontSize() override { return settings_.fontSize; }
    std::string FontSizeText() override;
    int32_t PitchX() override { return settings_.pitchX; }
    int32_t PitchY() override { return settings_.pitchY; }
    std::string FixedChar() override { return settings_.fixedChar; }
    int32_t ScreenDpi() override { return settings_.dpi; }

    void Status(const std::string& line) override;
    void ProgressRange(int32_t maximum) override;
    void Progress(int32_t position) override;
    void Poll() override {}
    void PictureDamaged(const LoadDamage& damage) override { damage_ = damage; }

    // The damage the run's picture met, if any (found is false for a clean file).
    const LoadDamage& Damage() const { return damage_; }

    // Removes the bar from the terminal if one is showing.
    void ClearProgress();

  private:
    void Draw(int32_t position);

    const CliSettings& settings_;
    int barFd_;
    uint32_t startTick_;
    int32_t maximum_ = 0;
    int32_t checkMask_ = 4095;  // the clock is read at positions with these bits clear
    int shownPercent_ = -1;
    bool drawn_ = false;
    LoadDamage damage_;
};

}  // namespace glyphcast
