#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "image/colour.h"

namespace glyphcast {

// How many colours the terminal is sent.
enum class ColourDepth { kNone, k16, k256, kTrue };

// What --color asks for; kAuto is resolved from the environment.
enum class ColourChoice { kAuto, kNone, k16, k256, kTrue };

// The choice named by a --color word (auto, none, 16, 256, truecolor), if any.
std::optional<ColourChoice> ParseColourChoice(std::string_view word);

// Reads one environment variable; empty when unset.
using EnvironmentLookup = std::function<std::string(const char* name)>;
std::string ProcessEnvironment(const char* name);

// kAuto: none when NO_COLOR is set and not empty or TERM is dumb; truecolor when COLORTERM is
// truecolor or 24bit; 256 when TERM names 256 colours; 16 otherwise.
ColourDepth ResolveColourDepth(ColourChoice choice,
                               const EnvironmentLookup& lookup = ProcessEnvironment);

// Index into the 256-colour palette: the nearest of the 6 x 6 x 6 cube (16 to 231) and the
// grey ramp (232 to 255).
int Palette256Index(Colour colour);
// SGR foreground code of the nearest of the 16 colours: 30 to 37 or 90 to 97.
int Palette16Code(Colour colour);

// The SGR sequence that sets the foreground to colour at depth; empty at kNone.
std::string ForegroundEscape(Colour colour, ColourDepth depth);
// The same for the background.
std::string BackgroundEscape(Colour colour, ColourDepth depth);

// The colour xterm shows for an entry of its 256-colour palette (the first 16 are the SGR
// colours 30 to 37 and 90 to 97); black outside 0 to 255.
Colour PaletteEntry(int index);

// The colour the terminal shows for colour at depth: the palette entry it is sent as (the
// colour itself for truecolor and kNone).
Colour PaletteColour(Colour colour, ColourDepth depth);

// Puts the terminal's colours back.
inline constexpr std::string_view kColourReset = "\x1b[0m";

}  // namespace glyphcast
