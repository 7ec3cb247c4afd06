#pragma once

#include <cstdint>
#include <string>

#include "base/outcome.h"
#include "convert/run_host.h"

namespace glyphcast {

// Samples sourcePath at the percentage and draws one glyph per cell into RenderImage
// (slot 2), in the mode's colours, with the font size and pitches the host gives.
Outcome RenderGlyphImage(const std::string& sourcePath, int32_t percentage, int mode,
                         RunHost& host);

}  // namespace glyphcast
