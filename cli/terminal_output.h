#pragma once

#include "cli/cli_settings.h"
#include "convert/ansi_colour.h"
#include "convert/grid_size.h"

namespace glyphcast {

// The box --fit fills: the terminal's columns and its rows less one (the line the prompt
// comes back on). The size is taken from the terminal on fd, else from COLUMNS and LINES,
// else 80 x 24.
GridSize FitBox(int fd, const EnvironmentLookup& lookup = ProcessEnvironment);

// The width of standard output when it is not a terminal and no size is given: COLUMNS,
// else 80 columns, as other filters of pictures into text do.
int32_t StandardOutputColumns(const EnvironmentLookup& lookup = ProcessEnvironment);

// The defaults of a run for the terminal. When standard output is a terminal and neither an
// output, a format nor a percentage is given, the run writes coloured characters (ANSI).
// Standard output without any size is fitted to the terminal, or is StandardOutputColumns()
// wide when it is not one, with LF line ends unless --newline says otherwise; a percentage
// or a named output keeps the window's size rule. Terminal output is fitted unless a size is
// given, and coloured (mode 2) unless -m says otherwise.
void ApplyTerminalDefaults(CliSettings& settings, bool stdoutIsTerminal,
                           const EnvironmentLookup& lookup = ProcessEnvironment);

}  // namespace glyphcast
