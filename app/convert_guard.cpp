/*
 * Measures a picture at the chosen percentage and, when the result is too big, builds the sentence
 * shown to the user. Both refusals work alike: an empty string means it fits, otherwise they step
 * down through smaller percentages for one to suggest. Nothing is stored between calls, so the
 * answer depends on the arguments and the limits alone.
 */
#include "app/convert_guard.h"

#include <optional>

#include "convert/conversion_kinds.h"
#include "convert/sample_grid.h"
#include "image/picture_buffer.h"
#include "render/glyph_picture_size.h"

namespace glyphcast {
namespace {

std::string Pixels(int64_t width, int64_t height) {
    return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

std::string AtMost(int32_t percentage) {
    return "Choose a size of at most " + std::to_string(percentage) + " %.";
}

// Both factors are widened before multiplying, so a large grid cannot overflow 32 bits and pass as
// small. A product equal to the budget still fits.
bool WorkingPictureFits(int32_t width, int32_t height, int32_t percentage) {
    const GridSize grid = SampleGridSize(width, height, percentage);
    return static_cast<uint64_t>(grid.columns) * static_cast<uint64_t>(grid.rows) <= PixelBudget();
}

}  // namespace

const char kNothingToConvertMessage[] =
    "There is no picture to convert yet: load one with File > Load Image first.";

// An index with no listed format answers false. The inner call takes an OutputFormat, so it picks
// that overload instead of recursing.
bool IsPictureFormat(int32_t format) {
    const std::optional<OutputFormat> listed = FormatFromBoxIndex(format);
    return listed && IsPictureFormat(*listed);
}

std::string GlyphPictureRefusal(int32_t width, int32_t height, int32_t percentage, int32_t pitch_x,
                                int32_t pitch_y) {
    const GlyphPictureSize size = GlyphPictureSizeFor(width, height, percentage, pitch_x, pitch_y);
    if (!size.OverLimit()) return {};
    std::string reason = "At " + std::to_string(percentage) + " % the picture of glyphs would be " +
                         Pixels(size.width, size.height) + ", more than " +
                         std::to_string(kOutputSizeLimit) + " per side. ";
    // Searched downwards from the size asked: a larger percentage can fit only where the
    // rescale gives up and keeps the loaded size, which is no answer to "smaller".
    for (int32_t smaller = percentage - 1; smaller >= 1; --smaller) {
        // The first hit is the largest fit below the request: asked for 30, it tries 29, then 28,
        // down to 1.
        if (!GlyphPictureSizeFor(width, height, smaller, pitch_x, pitch_y).OverLimit()) {
            return reason + AtMost(smaller);
        }
    }
    return reason + "No size fits with character distances of " + std::to_string(pitch_x) +
           " and " + std::to_string(pitch_y) + "; choose smaller distances.";
}

std::string WorkingPictureRefusal(int32_t width, int32_t height, int32_t percentage) {
    if (WorkingPictureFits(width, height, percentage)) return {};
    const GridSize grid = SampleGridSize(width, height, percentage);
    std::string reason = "At " + std::to_string(percentage) + " % the picture would be " +
                         Pixels(grid.columns, grid.rows) + " to convert, more than the " +
                         std::to_string(PixelBudget()) + " pixels the window can hold. ";
    for (int32_t smaller = percentage - 1; smaller >= 1; --smaller) {
        if (WorkingPictureFits(width, height, smaller)) return reason + AtMost(smaller);
    }
    // Reached with no advice added when no smaller percentage fits, or when 1 was asked and the
    // loop never ran.
    return reason;
}

}  // namespace glyphcast
