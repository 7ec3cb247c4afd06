#pragma once

// How a conversion started from the window talks to it: the settings come from the controls,
// progress goes to the progress bar, status lines to the status bar, and the platform is
// polled now and then so the window keeps repainting. Also the pieces every window run ends
// with: the completion or failure status line and opening the result.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/outcome.h"
#include "convert/ascii_document.h"
#include "convert/run_host.h"
#include "render/image_writers.h"

namespace glyphcast {

class WindowRunHost final : public RunHost {
  public:
    WindowRunHost();
    ~WindowRunHost() override;
    WindowRunHost(const WindowRunHost&) = delete;
    WindowRunHost& operator=(const WindowRunHost&) = delete;

    int32_t FontSize() override;
    std::string FontSizeText() override;
    // The pitches are asked for once per cell and once per row, so they come from a copy
    // that is read again after every poll: the fields can change only while the platform
    // processes events, and that happens only inside a poll.
    int32_t PitchX() override { return pitch_x_; }
    int32_t PitchY() override { return pitch_y_; }
    std::string FixedChar() override;
    int32_t ScreenDpi() override;

    void Status(const std::string& line) override;
    void ProgressRange(int32_t maximum) override;
    void Progress(int32_t position) override;
    // Called after every cell. Looks at the clock only once per kCellsPerClockCheck cells and
    // polls only when kPollIntervalMs have passed since the last poll; each poll takes every
    // event that is waiting and discards it, as nothing may run during a conversion.
    void Poll() override;
    // Called by the encoders between rows or blocks: polls as soon as kPollIntervalMs have
    // passed, with the same rule for the events taken.
    void PollAfterStep() override;
    // Decoding the picture runs on a helper thread while the window keeps taking events, which
    // the run's next poll takes and discards like any other; the pitches are read again after.
    void RunUnpolled(const std::function<void()>& stage) override;

    // Takes the events that arrived since the last poll. A run calls it once, after its last
    // stage (the pass, or the pass and the encode), so a click made at any moment of the run
    // is treated alike instead of starting a command once the run is over. A stage that polls
    // on its own (an encoder, say) polls through Poll() above, which applies the same rule:
    // Escape and a click on the button (which reads "Cancel" meanwhile) stop the run; a close
    // request asks whether to stop it and close the window; a picture dropped or pasted is
    // opened once the run is over; everything else is dropped.
    void DiscardPendingEvents();

    // Whether the user asked to stop the run.
    bool StopRequested() override { return stop_requested_; }

    // Polls, cells between clock readings and the progress steps the bar can show.
    static constexpr uint32_t kPollIntervalMs = 8;
    static constexpr int32_t kCellsPerClockCheck = 64;
    static constexpr int64_t kProgressSteps = 1000;

  private:
    void TakeEvents();
    void PollIfDue();
    void ReadPitches();
    void ShowProgress();

    int32_t pitch_x_ = 0;
    int32_t pitch_y_ = 0;
    int32_t cells_since_clock_ = 0;
    uint32_t last_poll_ = 0;
    int32_t maximum_ = 0;
    int32_t position_ = 0;
    int64_t shown_step_ = -1;
    bool stop_requested_ = false;
    bool close_afterwards_ = false;
    std::vector<std::string> opened_during_run_;
};

// Whether a run ended because the user stopped it.
bool RunStopped(const Outcome& outcome);

// One run of the window into output_path, from SourcePath at the percentage in
// SizePercentField: takes RunStartTick, writes the text or HTML page (or renders the glyph
// picture and saves it with the encoder), discards what arrived during the run and answers
// the outcome, whose reason names the output when that was what failed. The target is
// replaced only when it was written completely.
Outcome RunAsciiDocument(const std::string& output_path, AsciiTarget target, ConversionMode mode);
Outcome RunGlyphPicture(const std::string& output_path, EncoderId encoder, int32_t quality);

// How a run samples SourcePath: at the percentage in SizePercentField, turned as the preview
// shows it.
SampleSettings WindowSampleSettings();

// The mode ModeBox selects (its index + 1; monochrome should it select none) and the JPEG
// quality JpegQualityBox selects.
ConversionMode SelectedMode();
int32_t SelectedQuality();

// " Conversion of '<file>' done in <n> ms.", n counted from RunStartTick; a run into a fixed
// name adds " Ready.", a Save-as run follows it with the saved line.
std::string RunDoneLine(const std::string& source_path);
// A reason from the core in the window's words: advice meant for the converter's options is
// replaced by what the window's user can do instead (the given advice, such as "choose a
// smaller size").
std::string WindowReason(const std::string& reason, const std::string& advice);

// " Conversion of '<file>' failed: <reason>."
std::string RunFailedLine(const std::string& source_path, const std::string& reason);
// The reason shown when the output could not be written: the file's name and why.
std::string OutputFailure(const std::string& output_path, const Outcome& outcome);

// Refuses an output that is the loaded picture itself (the same file by device and inode,
// whatever the name): says so in the status line and in a message box titled by the command,
// and answers true; nothing is written then.
bool RefuseOutputOverPicture(const std::string& output_path, const char* title_suffix);

// Opens a finished output with the desktop's default application when OpenConvertedCheck is
// ticked. The environment switch GLYPHCAST_NO_SHELL_OPEN=1 turns this off for automated runs
// on a real desktop, where nothing may pop up.
void OpenConvertedIfTicked(const std::string& path);

// Ends a run into a fixed name: the completion line with " Ready." and the opening of the
// file, or only the failure line when it failed.
void FinishFixedRun(const Outcome& outcome, const std::string& fixed_name);
// Ends a Save-as run: the completion line, the opening of SavePath and the saved line, or
// only the failure line.
void FinishSaveRun(const Outcome& outcome);

}  // namespace glyphcast
