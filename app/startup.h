#pragma once

namespace glyphcast {

// Everything before the event loop: shared values, codecs, the main window with its menus,
// status bar, blank preview and controls. Needs the desktop started (StartDesktop).
void StartUp();

// The whole desktop program: starts the desktop, runs StartUp and the event loop, and
// answers the process's exit code. Without a display it says so in one line and answers 1.
int RunDesktopProgram(int argc, char** argv);

}  // namespace glyphcast
