#pragma once

// The program's event loop and what it does with each event: the menu and control dispatch,
// the enabling rules of the option controls, the small commands of the shell (Default
// Options, Help, About) and the exit sequence.

#include <cstdint>
#include <string>

#include "desktop/controls.h"
#include "desktop/events.h"

namespace glyphcast {

// Whether the loop goes on after an event.
enum class LoopStep { kContinue, kExit };

// Runs the handler of one event. A close request and the Exit item run the exit sequence and
// answer kExit; everything else answers kContinue.
LoopStep HandleEvent(const Event& event);
LoopStep DispatchMenu(MenuItemId id);
void DispatchControl(ControlId id);

// Takes events with WaitEvent and handles them until the exit sequence has run; then closes
// the window and answers the process's exit code, 0.
int RunEventLoop();

// Format rules (by the selected index of OutputFormatBox) and mode rule (by ModeBox).
void ApplyFormatRules();
void ApplyModeRule();

// Puts the option controls back to their start-up values (see the .cpp for what it leaves).
void DefaultOptionsCommand();

// The Convert command of ConvertButton and ConvertItem. With no picture loaded, or a size
// refused (the red label for a picture of glyphs, the most pixels a picture may hold for any
// output), it says why in the status line and a message box and writes nothing.
void ConvertCommand();

// Frees the pictures and, when DeleteOnExitCheck is ticked, deletes the fixed-name outputs
// that this run wrote and that are still the files it wrote. Asks nothing and shows nothing.
void ExitSequence();

// An image is loaded (SourcePath is set); the predicted output size is within its limit
// (OutputSizeLabel is not red).
bool ImageLoaded();
bool OutputSizeAllowed();

// Texts of the shell's message boxes.
extern const char kMustLoadMessage[];
extern const char kSaveTextTitle[];
extern const char kSaveHtmlTitle[];
extern const char kSaveImageTitle[];
extern const char kHelpTitle[];
extern const char kAboutTitle[];
extern const char kConvertTitle[];
std::string HelpText();
std::string AboutText();

}  // namespace glyphcast
