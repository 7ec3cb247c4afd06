#pragma once

#include "cli/cli_settings.h"
#include "cli/output_format.h"
#include "convert/ansi_colour.h"
#include "convert/ascii_document.h"
#include "convert/sample_grid.h"

namespace glyphcast {

// How the picture becomes a grid: the percentage, or the grid in characters with the cell
// shape of the format (a terminal's for text and ANSI, the page's for HTML, the pitches' for
// pictures) unless --cell-aspect gives one; --fit fills standard output's terminal.
SampleSettings SamplingFor(const CliSettings& settings, OutputFormat format);

// The colours of ANSI output: --color, its auto read from the environment; always is auto
// that NO_COLOR and TERM=dumb do not turn off.
ColourDepth ColourDepthOf(const CliSettings& settings);

// True when cells carry a background colour as well (--cells; by default ANSI with colours,
// and HTML the converter sizes): only coloured characters (mode 2) can.
bool UsesColourCells(const CliSettings& settings, OutputFormat format);

// The writer of a text format.
AsciiTarget TargetFor(const CliSettings& settings, OutputFormat format);

// Everything the text writers take besides the picture, mode and target.
DocumentSettings DocumentFor(const CliSettings& settings, OutputFormat format);

}  // namespace glyphcast
