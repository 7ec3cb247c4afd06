#pragma once

#include "base/output_file.h"
#include "convert/ansi_colour.h"
#include "convert/run_host.h"
#include "convert/sample_grid.h"

namespace glyphcast {

// Writes a sampled grid for a terminal: mode 1 plain ramp characters; mode 2 the ramp
// characters and mode 3 the fixed character, each in its cell's colour at depth. A colour is
// sent only when it differs from the cell before it on the line, and a line that set one ends
// with a reset, so every line stands on its own (for `head` or a pager). Lines end in LF.
// Runs the character pass, which releases the grid.
void WriteAnsiRows(OutputFile& output, SampleGrid& grid, ColourDepth depth, RunHost& host);

}  // namespace glyphcast
