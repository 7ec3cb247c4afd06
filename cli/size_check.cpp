#include "cli/size_check.h"

#include <optional>
#include <string>

#include "convert/grid_size.h"
#include "image/slots.h"

namespace glyphcast {
namespace {

// The size the loader gives the picture (turned upright), read from its headers without
// decoding it; nothing for a file the loader refuses (the run itself reports why).
std::optional<PictureSize> LoadedSize(const std::string& path) {
    PictureSize size;
    if (!ProbePictureFile(path, size)) return std::nullopt;
    return size;
}

}  // namespace

std::optional<PredictedSize> OversizePrediction(const CliSettings& settings,
                                                const SampleSettings& sampling) {
    if (sampling.characters) {
        // A grid in characters has a known size: the picture is exactly what it will be.
        const std::optional<PictureSize> size = LoadedSize(settings.picture);
        if (!size || size->width > kMaxSide || size->height > kMaxSide) return std::nullopt;
        const GridSize grid =
            CharacterGridSize(static_cast<int32_t>(size->width), static_cast<int32_t>(size->height),
                              *sampling.characters);
        PredictedSize predicted;
        const int64_t width = int64_t{grid.columns - 1} * settings.pitchX + 11;
        const int64_t height = int64_t{grid.rows - 1} * settings.pitchY + 14;
        predicted.width = static_cast<int32_t>(width);
        predicted.height = static_cast<int32_t>(height);
        if (width <= kOutputSizeLimit && height <= kOutputSizeLimit) return std::nullopt;
        predicted.overLimit = true;
        return predicted;
    }
    // With a percentage of 1 or less, or both pitches 0, every predicted side is 0.
    if (settings.sizePercent <= 1 || (settings.pitchX == 0 && settings.pitchY == 0)) {
        return std::nullopt;
    }
    const std::optional<PictureSize> size = LoadedSize(settings.picture);
    // A picture the loader refuses (beyond the side limit or the pixel budget, say) is
    // reported by the run itself, with the loader's reason.
    if (!size) return std::nullopt;
    const PredictedSize predicted = PredictOutputSize(
        size->width, size->height, settings.sizePercent - 1, settings.pitchX, settings.pitchY);
    if (!predicted.overLimit) return std::nullopt;
    return predicted;
}

}  // namespace glyphcast
