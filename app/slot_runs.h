#pragma once

#include <cstdint>
#include <string>

#include "base/outcome.h"
#include "convert/conversion_kinds.h"
#include "convert/run_host.h"
#include "convert/sample_grid.h"
#include "render/image_writers.h"

namespace glyphcast {

// The window's glyph picture run over its table: samples sourcePath at the percentage and
// draws one glyph per cell into RenderImage (slot 2), in the mode's colours, with the font
// size and pitches the host gives. The run empties WorkImage, and RenderImage unless it
// succeeds, so that a failed run leaves no picture a later save could mistake for its own.
Outcome RenderGlyphImage(const std::string& sourcePath, int32_t percentage, ConversionMode mode,
                         RunHost& host);
// The same with the grid sized as settings say and the glyphs in the face fontconfig matches
// for fontPattern.
Outcome RenderGlyphImage(const std::string& sourcePath, const SampleSettings& settings,
                         const std::string& fontPattern, ConversionMode mode, RunHost& host);

// Writes the slot's picture to path with the chosen writer (SavePictureFile); an empty slot
// fails with "there is no picture to save".
Outcome SaveImageFile(int slot, const std::string& path, EncoderId encoder, int32_t quality,
                      RunHost* host = nullptr);

}  // namespace glyphcast
