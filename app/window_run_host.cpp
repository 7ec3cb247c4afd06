#include "app/window_run_host.h"

#include <cstdlib>
#include <cstring>

#include "app/dispatch.h"
#include "app/fixed_outputs.h"
#include "app/shared_values.h"
#include "app/slot_runs.h"
#include "app/slots.h"
#include "base/file_types.h"
#include "base/text_rules.h"
#include "base/tick_counter.h"
#include "desktop/background_work.h"
#include "desktop/controls.h"
#include "desktop/events.h"
#include "desktop/services.h"
#include "image/picture_buffer.h"
#include "render/glyph_font.h"
#include "render/glyph_renderer.h"

namespace glyphcast {
namespace {

// More events than a user can make in one poll interval; the bound only guards against a
// platform that keeps producing notifications.
constexpr int kMostEventsPerPoll = 64;

constexpr char kConvertButtonText[] = "Convert!";
constexpr char kCancelButtonText[] = "Cancel";
constexpr char kStopAndCloseQuestion[] =
    "A conversion is running. Stop it and close Glyphcast?\nThe file it writes is left as it was.";

}  // namespace

// While a run works, the Convert button stops it.
WindowRunHost::WindowRunHost() : last_poll_(TickCount()) {
    ReadPitches();
    SetText(ControlId::kConvertButton, kCancelButtonText);
}

// The button converts again; what the user asked for during the run and the run could not do
// then is queued for the loop: the pictures to open, then the close.
WindowRunHost::~WindowRunHost() {
    SetText(ControlId::kConvertButton, kConvertButtonText);
    for (const std::string& path : opened_during_run_) {
        QueueEvent({EventKind::kOpenPicture, 0, path});
    }
    if (close_afterwards_) QueueEvent({EventKind::kCloseEvent, 0});
}

void WindowRunHost::TakeEvents() {
    for (int i = 0; i < kMostEventsPerPoll; ++i) {
        const Event event = PollEvent();
        switch (event.kind) {
            case EventKind::kNone:
                return;
            case EventKind::kCancelRun:
                stop_requested_ = true;
                break;
            case EventKind::kControlEvent:
                if (event.id == static_cast<int32_t>(ControlId::kConvertButton)) {
                    stop_requested_ = true;
                }
                break;
            case EventKind::kCloseEvent:
                // A run already stopping ends at once; otherwise the user says.
                if (stop_requested_ ||
                    AskQuestion(CommandTitle(kConvertTitle), kStopAndCloseQuestion)) {
                    stop_requested_ = true;
                    close_afterwards_ = true;
                }
                break;
            case EventKind::kOpenPicture:
                opened_during_run_.push_back(event.path);
                break;
            case EventKind::kMenuEvent:
            case EventKind::kWindowNotice:
                break;  // nothing else may run during a conversion
        }
    }
}

int32_t WindowRunHost::FontSize() {
    return NumericValue(ReadText(ControlId::kFontSizeField));
}

std::string WindowRunHost::FontSizeText() {
    return ReadText(ControlId::kFontSizeField);
}

std::string WindowRunHost::FixedChar() {
    return ReadText(ControlId::kFixedCharField);
}

int32_t WindowRunHost::ScreenDpi() {
    return ScreenDpiY();
}

void WindowRunHost::Status(const std::string& line) {
    StatusText(line);
}

void WindowRunHost::ProgressRange(int32_t maximum) {
    maximum_ = maximum;
    position_ = 0;
    shown_step_ = -1;
    SetProgressMaximum(ControlId::kConversionProgress, maximum);
}

void WindowRunHost::Progress(int32_t position) {
    position_ = position;
    if (position == 0) {
        // The end of a pass: the bar empties at once, not at the next poll.
        SetState(ControlId::kConversionProgress, 0);
        shown_step_ = -1;
    }
}

void WindowRunHost::Poll() {
    if (++cells_since_clock_ < kCellsPerClockCheck) return;
    cells_since_clock_ = 0;
    PollIfDue();
}

void WindowRunHost::PollAfterStep() {
    PollIfDue();
}

void WindowRunHost::RunUnpolled(const std::function<void()>& stage) {
    RunWhileAnswering(stage);
    // What the user asked for while the stage ran (Escape, a close) counts at once: a pass
    // shorter than a poll interval would otherwise end before the next poll takes it.
    TakeEvents();
    last_poll_ = TickCount();
    ReadPitches();
}

void WindowRunHost::PollIfDue() {
    const uint32_t now = TickCount();
    if (TicksSince(last_poll_, now) < kPollIntervalMs) return;
    last_poll_ = now;
    // The bar can only be seen to change when the window repaints, which happens in the poll
    // below; setting it here, and only when its drawn length changes, costs nothing per cell.
    ShowProgress();
    TakeEvents();
    ReadPitches();
}

void WindowRunHost::DiscardPendingEvents() {
    TakeEvents();
}

void WindowRunHost::ReadPitches() {
    pitch_x_ = NumericValue(ReadText(ControlId::kSpacingXField));
    pitch_y_ = NumericValue(ReadText(ControlId::kSpacingYField));
}

void WindowRunHost::ShowProgress() {
    if (maximum_ <= 0) return;
    const int64_t step = int64_t{position_} * kProgressSteps / maximum_;
    if (step == shown_step_) return;
    shown_step_ = step;
    SetState(ControlId::kConversionProgress, position_);
}

std::string RunDoneLine(const std::string& source_path) {
    return " Conversion of '" + FilePart(source_path) + "' done in " +
           DecimalText(TicksSince(RunStartTick, TickCount())) + " ms.";
}

std::string WindowReason(const std::string& reason, const std::string& advice) {
    for (const std::string hint :
         {kRaisePixelBudgetHint, kRaiseDecodeMemoryHint, kRaiseDecodeWorkHint}) {
        const size_t at = reason.find(hint);
        if (at != std::string::npos) {
            return reason.substr(0, at) + "; " + advice + reason.substr(at + hint.size());
        }
    }
    return reason;
}

std::string RunFailedLine(const std::string& source_path, const std::string& reason) {
    return " Conversion of '" + FilePart(source_path) +
           "' failed: " + WindowReason(reason, "choose a smaller size") + ".";
}

std::string OutputFailure(const std::string& output_path, const Outcome& outcome) {
    return "could not write '" + FilePart(output_path) + "' (" + outcome.reason() + ")";
}

SampleSettings WindowSampleSettings() {
    SampleSettings settings;
    settings.percentage = NumericValue(ReadText(ControlId::kSizePercentField));
    settings.quarterTurns = QuarterTurns;
    return settings;
}

ConversionMode SelectedMode() {
    return ModeFromNumber(int64_t{ReadState(ControlId::kModeBox)} + 1)
        .value_or(ConversionMode::kMonochrome);
}

int32_t SelectedQuality() {
    return ReadState(ControlId::kJpegQualityBox);
}

Outcome RunAsciiDocument(const std::string& output_path, AsciiTarget target, ConversionMode mode) {
    RunStartTick = TickCount();
    // A run reloads the picture itself; a turned WorkImage does not outlive it.
    FreeSlot(kWorkImage);
    WindowRunHost host;
    std::string failed_path;
    DocumentSettings settings;
    settings.sample = WindowSampleSettings();
    Outcome written =
        WriteAsciiDocument(output_path, SourcePath, settings, mode, target, host, &failed_path);
    host.DiscardPendingEvents();
    if (!written && failed_path == output_path) {
        return Outcome::Failure(OutputFailure(output_path, written));
    }
    return written;
}

Outcome RunGlyphPicture(const std::string& output_path, EncoderId encoder, int32_t quality) {
    RunStartTick = TickCount();
    WindowRunHost host;
    Outcome rendered = RenderGlyphImage(SourcePath, WindowSampleSettings(), kDefaultFontPattern,
                                        SelectedMode(), host);
    if (!rendered) {
        host.DiscardPendingEvents();
        return rendered;
    }
    // The writer replaces the file only once the new one is complete, so a failure here
    // leaves the earlier output as it was. The encode is part of the run: the bar covers it
    // as a second stretch, the window keeps repainting, and what arrives meanwhile is dropped
    // like what arrived during the pass.
    Outcome saved = SaveImageFile(kRenderImage, output_path, encoder, quality, &host);
    host.DiscardPendingEvents();
    if (!saved && !RunStopped(saved)) return Outcome::Failure(OutputFailure(output_path, saved));
    return saved;
}

bool RefuseOutputOverPicture(const std::string& output_path, const char* title_suffix) {
    if (!WouldReplacePicture(output_path, SourcePath)) return false;
    const std::string reason = "'" + FilePart(output_path) + "' " + kReplacesPictureReason + ".";
    StatusText(" " + reason);
    MessageBox(CommandTitle(title_suffix), reason);
    return true;
}

void OpenConvertedIfTicked(const std::string& path) {
    if (ReadState(ControlId::kOpenConvertedCheck) != 1) return;
    const char* no_shell_open = std::getenv("GLYPHCAST_NO_SHELL_OPEN");
    if (no_shell_open != nullptr && std::strcmp(no_shell_open, "1") == 0) return;
    OpenWithDefaultApp(path);
}

bool RunStopped(const Outcome& outcome) {
    return !outcome && outcome.reason() == kRunStopped;
}

namespace {

// " Conversion of '<file>' cancelled. Ready." for a run the user stopped.
bool ReportStopped(const Outcome& outcome) {
    if (!RunStopped(outcome)) return false;
    StatusText(" Conversion of '" + FilePart(SourcePath) + "' cancelled. Ready.");
    return true;
}

}  // namespace

void FinishFixedRun(const Outcome& outcome, const std::string& fixed_name) {
    if (ReportStopped(outcome)) return;
    if (!outcome) {
        StatusText(RunFailedLine(SourcePath, outcome.reason()));
        return;
    }
    RememberFixedOutput(fixed_name);
    StatusText(RunDoneLine(SourcePath) + " Ready.");
    OpenConvertedIfTicked(fixed_name);
}

void FinishSaveRun(const Outcome& outcome) {
    if (ReportStopped(outcome)) return;
    if (!outcome) {
        StatusText(RunFailedLine(SourcePath, outcome.reason()));
        return;
    }
    StatusText(RunDoneLine(SourcePath));
    OpenConvertedIfTicked(SavePath);
    StatusText(" Saved '" + FilePart(SavePath) + "'. Ready.");
}

}  // namespace glyphcast
