#pragma once

#include <optional>

#include "cli/cli_settings.h"
#include "convert/output_size.h"
#include "convert/sample_grid.h"

namespace glyphcast {

// The window's size rule for pictures of glyphs, applied to the file as loaded: a prediction
// over the limit would turn its label red and block the conversion. Empty when the picture
// is within the limit or cannot be read (the run itself then reports why). A grid asked in
// characters is held to the same limit with the size the picture will really have.
std::optional<PredictedSize> OversizePrediction(const CliSettings& settings,
                                                const SampleSettings& sampling);

}  // namespace glyphcast
