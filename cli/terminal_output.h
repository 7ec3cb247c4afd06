#pragma once

#include "cli/cli_settings.h"
#include "convert/ansi_colour.h"
#include "convert/grid_size.h"

namespace glyphcast {

// The box --fit fills: the terminal's columns and its rows less one (the line the prompt
// comes back on). The size is taken from the terminal on fd, else from the controlling
// terminal, else from COLUMNS and LINES, else 80 x 24.
GridSize FitBox(int fd, const EnvironmentLookup& lookup = ProcessEnvironment);

// The width of a run that draws elsewhere than on standard output's terminal (a pipe, a
// file, a folder) and is given no size: the terminal's columns as FitBox finds them (80
// when nothing is known).
int32_t DefaultColumns(int fd, const EnvironmentLookup& lookup = ProcessEnvironment);

// The defaults of a run. Without -s the converter chooses the size and the look, whatever
// the destination: a run drawn on standard output's terminal fills it (--fit), any other
// run is DefaultColumns() wide; characters are matched by shape and lines end in LF unless
// --newline says otherwise. -s keeps the window's size rule, ramp and line ends. Standard
// output that is a terminal gets coloured characters (ANSI, mode 2 unless -m is given)
// unless a format, an output or -s is given; --color always (or a number of colours) asks
// for them on standard output wherever it goes, --color never is none.
void ApplyTerminalDefaults(CliSettings& settings, bool stdoutIsTerminal,
                           const EnvironmentLookup& lookup = ProcessEnvironment);

}  // namespace glyphcast
