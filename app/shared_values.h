#pragma once

// The few values the window's commands share.

#include <cstdint>
#include <string>

namespace glyphcast {

// Full path of the loaded source; empty until the first picture is loaded.
extern std::string SourcePath;
// The name chosen in the last save requester, with any appended extension.
extern std::string SavePath;
// Quarter turns clockwise (0 to 3) the preview shows the source at; every run writes the
// source so turned. A newly loaded picture starts upright.
extern int32_t QuarterTurns;
inline bool TurnSwapsSides() {
    return QuarterTurns % 2 != 0;
}
// "v1.07", compiled in.
extern const std::string VersionText;
// 32-bit millisecond tick (TickCount()) taken at the start of a conversion run.
extern uint32_t RunStartTick;
// The end of the main window's title: two blanks, a bar, two blanks and a short credit.
extern const std::string CreditSuffix;

// "Glyphcast " + VersionText + suffix: the title of every requester and message box.
std::string CommandTitle(const std::string& suffix);

}  // namespace glyphcast
