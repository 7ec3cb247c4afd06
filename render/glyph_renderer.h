#pragma once

#include <cstdint>
#include <string>

#include "base/outcome.h"
#include "convert/run_host.h"
#include "convert/sample_grid.h"
#include "image/picture.h"
#include "render/glyph_font.h"

namespace glyphcast {

// Samples sourcePath at the percentage and draws one glyph per cell into RenderImage
// (slot 2), in the mode's colours, with the font size and pitches the host gives.
Outcome RenderGlyphImage(const std::string& sourcePath, int32_t percentage, ConversionMode mode,
                         RunHost& host);

// The same with the grid sized as settings say and the glyphs in the face fontconfig matches
// for fontPattern. The run empties WorkImage, and RenderImage unless it succeeds.
Outcome RenderGlyphImage(const std::string& sourcePath, const SampleSettings& settings,
                         const std::string& fontPattern, ConversionMode mode, RunHost& host);

// The run on values: the picture of glyphs, or the reason there is none. Touches no slot.
Result<Picture> RenderGlyphPicture(const std::string& sourcePath, const SampleSettings& settings,
                                   const std::string& fontPattern, ConversionMode mode,
                                   RunHost& host);

}  // namespace glyphcast
