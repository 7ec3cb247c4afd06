#pragma once

#include <cstdint>
#include <string>

#include "base/outcome.h"
#include "convert/run_host.h"
#include "convert/sample_grid.h"
#include "image/picture.h"
#include "render/glyph_font.h"

namespace glyphcast {

// Samples sourcePath as settings say and draws one glyph per cell, in the mode's colours, with
// the font size and pitches the host gives and the face fontconfig matches for fontPattern:
// the picture of glyphs, or the reason there is none.
Result<Picture> RenderGlyphPicture(const std::string& sourcePath, const SampleSettings& settings,
                                   const std::string& fontPattern, ConversionMode mode,
                                   RunHost& host);

}  // namespace glyphcast
