#pragma once

#include <string>

#include "cli/cli_settings.h"
#include "convert/sample_grid.h"

namespace glyphcast {

// Why a picture of glyphs would be refused: the size it would really get is over the limit,
// as the window's label would show it in red, and what would fit (the largest -s, or smaller
// grids or pitches). Empty when it fits or the picture cannot be read (the run itself then
// reports why).
std::string OversizeReason(const CliSettings& settings, const SampleSettings& sampling);

// When no size was given and the default percentage would make a picture of glyphs over the
// limit: the largest percentage that fits; 0 when the default fits, a size was given, or no
// percentage fits (the run is then refused as usual).
int32_t FittingDefaultPercentage(const CliSettings& settings, const SampleSettings& sampling);

}  // namespace glyphcast
