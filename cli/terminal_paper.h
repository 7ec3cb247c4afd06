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

// Asks the terminal on in/out for its background (OSC 11, then a device attributes request
// that every terminal answers, so a terminal that does not know OSC 11 costs no wait), for
// at most timeoutMs. Only when both are the same terminal and this process is in its
// foreground; the terminal's modes are restored before it returns.
std::optional<Paper> AskTerminalPaper(int in, int out, int timeoutMs);

// --paper when given; otherwise the terminal's answer when asking is allowed (askTerminal:
// standard input and output are both the terminal, and it is not a dumb one), else
// COLORFGBG, else dark.
Paper ResolvePaper(const std::string& choice, bool askTerminal,
                   const EnvironmentLookup& lookup = ProcessEnvironment);

// The colour transparent pixels are laid on for this paper.
Colour PaperColour(Paper paper);

}  // namespace glyphcast
