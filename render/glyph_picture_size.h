#pragma once

#include <cstdint>

#include "convert/sample_grid.h"

namespace glyphcast {

// Largest side of a picture of glyphs that a conversion may produce; a side equal to it is
// allowed.
constexpr int32_t kOutputSizeLimit = 8192;

// The width and height, in pixels, of the picture RenderGlyphImage makes. 64 bits, so that
// no combination of settings wraps.
struct GlyphPictureSize {
    int64_t width = 0;
    int64_t height = 0;

    bool OverLimit() const { return width > kOutputSizeLimit || height > kOutputSizeLimit; }
};

// For a grid of columns x rows: the reference point of the last glyph is (1 + (columns - 1) x
// pitchX, -1 + (rows - 1) x pitchY), and the picture reaches 10 columns and 15 rows past it.
GlyphPictureSize GlyphPictureSizeForGrid(int32_t columns, int32_t rows, int32_t pitchX,
                                         int32_t pitchY);

// For a loaded picture of width x height converted at the percentage: the grid the sampling
// gives, then the picture of that grid.
GlyphPictureSize GlyphPictureSizeFor(int32_t width, int32_t height, int32_t percentage,
                                     int32_t pitchX, int32_t pitchY);
// The same for a grid sized as the settings say (a percentage or characters).
GlyphPictureSize GlyphPictureSizeFor(int32_t width, int32_t height, const SampleSettings& settings,
                                     int32_t pitchX, int32_t pitchY);

// The largest percentage from 1 to 999 at which the picture of glyphs stays within the limit,
// or 0 when none does (a side under 100 pixels is never scaled, so only the pitches help).
int32_t LargestFittingPercentage(int32_t width, int32_t height, int32_t pitchX, int32_t pitchY);

}  // namespace glyphcast
