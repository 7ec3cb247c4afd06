#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "convert/ansi_colour.h"
#include "image/colour.h"

namespace glyphcast {

// The colour behind a terminal's text, as far as it matters here: dark or light.
enum class Paper { kDark, kLight };

// The paper named by a --paper word (dark, light), if any; "auto" and others give nothing.
std::optional<Paper> ParsePaper(std::string_view word);

// Reads an OSC 11 answer ("ESC ] 11 ; rgb:RRRR/GGGG/BBBB" ended by BEL or ST, each part one to
// four hex digits) anywhere in text; nothing when there is none.
std::optional<Paper> PaperFromReply(std::string_view text);

// Reads COLORFGBG ("15;0", "default;default;0"): its last field is the background's number
// among the 16 colours, dark for 0 to 6 and 8, light for 7 and 9 to 15.
std::optional<Paper> PaperFromColorFgBg(const std::string& value);

// Asks the terminal on fd (opened for reading and writing) for its background: OSC 11, then
// a device attributes request (CSI c) that every terminal answers after the first, so the
// answers are read until the second one has come, for at most timeoutMs. Only when this
// process is in the terminal's foreground. Echo and line editing are off while asking; when
// the second answer is late they stay off until FinishTerminalQuery, so that the late bytes
// are read and dropped instead of reaching the shell.
std::optional<Paper> AskTerminalPaper(int fd, int timeoutMs);

// Ends a query whose answer was late: drops whatever the terminal has sent by now and puts
// its modes back. Runs at exit and on a terminating signal (async-signal-safe); does nothing
// when no query is open.
void FinishTerminalQuery();

// The controlling terminal, opened for reading and writing; -1 when the process has none.
int OpenControllingTerminal();

// --paper when given; otherwise, when asking is allowed (askTerminal), the controlling
// terminal's answer; else COLORFGBG; else unknown.
Paper ResolvePaper(const std::string& choice, bool askTerminal, Paper unknown,
                   const EnvironmentLookup& lookup = ProcessEnvironment);

// The colour transparent pixels are laid on for this paper.
Colour PaperColour(Paper paper);

}  // namespace glyphcast
