#include "render/glyph_picture_size.h"

namespace glyphcast {
namespace {

// How far the picture reaches past the last glyph's reference point, the reference point's
// own offset of (1, -1) included: 10 columns (the reference column among them) plus 1, and
// 15 rows minus 1.
constexpr int64_t kExtraWidth = 11;
constexpr int64_t kExtraHeight = 14;

// The settings fields take at most three digits; the command line checks the same range.
constexpr int32_t kLargestPercentage = 999;

}  // namespace

GlyphPictureSize GlyphPictureSizeForGrid(int32_t columns, int32_t rows, int32_t pitchX,
                                         int32_t pitchY) {
    return {(int64_t{columns} - 1) * pitchX + kExtraWidth,
            (int64_t{rows} - 1) * pitchY + kExtraHeight};
}

GlyphPictureSize GlyphPictureSizeFor(int32_t width, int32_t height, int32_t percentage,
                                     int32_t pitchX, int32_t pitchY) {
    const GridSize grid = SampleGridSize(width, height, percentage);
    return GlyphPictureSizeForGrid(grid.columns, grid.rows, pitchX, pitchY);
}

GlyphPictureSize GlyphPictureSizeFor(int32_t width, int32_t height, const SampleSettings& settings,
                                     int32_t pitchX, int32_t pitchY) {
    const GridSize grid = SampleGridSize(width, height, settings);
    return GlyphPictureSizeForGrid(grid.columns, grid.rows, pitchX, pitchY);
}

int32_t LargestFittingPercentage(int32_t width, int32_t height, int32_t pitchX, int32_t pitchY) {
    // Not a division: a percentage whose scaled side passes what a slot holds falls back to
    // the loaded size, so the size does not grow steadily with the percentage.
    for (int32_t percentage = kLargestPercentage; percentage >= 1; --percentage) {
        if (!GlyphPictureSizeFor(width, height, percentage, pitchX, pitchY).OverLimit()) {
            return percentage;
        }
    }
    return 0;
}

}  // namespace glyphcast
