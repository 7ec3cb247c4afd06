#pragma once

#include <string>

#include "cli/cli_settings.h"
#include "convert/ascii_document.h"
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

// The most bytes a text or HTML run writes at the size the converter chooses; a larger
// document needs its size asked for with -s.
inline constexpr uint64_t kDefaultDocumentLimit = 200'000'000;

// When no size was given and the document the default percentage gives could be larger than
// kDefaultDocumentLimit: the largest percentage whose document cannot be; 0 when the default
// fits, a size was given, or the picture cannot be read (the run itself then reports why).
int32_t FittingDefaultDocumentPercentage(const CliSettings& settings,
                                         const SampleSettings& sampling, const DocumentCost& cost);

// When a percentage makes text wider than the terminal it is drawn on (columns), a note that
// says the size it gives and the option for a width in characters (-s is a percentage here,
// a size in characters elsewhere); empty otherwise.
std::string PercentageNote(const CliSettings& settings, const SampleSettings& sampling,
                           int32_t columns);

}  // namespace glyphcast
