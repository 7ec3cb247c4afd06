#include "cli/size_check.h"

#include <optional>
#include <string>

#include "base/text_rules.h"
#include "image/picture_load.h"
#include "render/glyph_picture_size.h"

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

std::string OversizeReason(const CliSettings& settings, const SampleSettings& sampling) {
    const std::optional<PictureSize> size = LoadedSize(settings.picture);
    // A picture the loader refuses (beyond the side limit or the pixel budget, say) is
    // reported by the run itself, with the loader's reason.
    if (!size) return {};
    const GlyphPictureSize glyphs =
        GlyphPictureSizeFor(size->width, size->height, sampling, settings.pitchX, settings.pitchY);
    if (!glyphs.OverLimit()) return {};
    std::string remedy;
    if (sampling.characters) {
        remedy = "ask fewer columns or rows, or lower the pitches";
    } else if (const int32_t fits = LargestFittingPercentage(size->width, size->height,
                                                             settings.pitchX, settings.pitchY);
               fits > 0) {
        remedy = "-s " + DecimalText(fits) + " fits";
    } else {
        remedy = "no -s fits with these pitches (lower --pitch-x or --pitch-y)";
    }
    return "the picture of glyphs would be " + DecimalText(glyphs.width) + " x " +
           DecimalText(glyphs.height) + " pixels, more than " + DecimalText(kOutputSizeLimit) +
           " pixels a side; " + remedy;
}

int32_t FittingDefaultPercentage(const CliSettings& settings, const SampleSettings& sampling) {
    if (settings.percentGiven || sampling.characters) return 0;
    const std::optional<PictureSize> size = LoadedSize(settings.picture);
    if (!size) return 0;
    const GlyphPictureSize glyphs =
        GlyphPictureSizeFor(size->width, size->height, sampling, settings.pitchX, settings.pitchY);
    if (!glyphs.OverLimit()) return 0;
    return LargestFittingPercentage(size->width, size->height, settings.pitchX, settings.pitchY);
}

int32_t FittingDefaultDocumentPercentage(const CliSettings& settings,
                                         const SampleSettings& sampling, const DocumentCost& cost) {
    if (settings.percentGiven || sampling.characters || cost.perCell == 0) return 0;
    const std::optional<PictureSize> size = LoadedSize(settings.picture);
    if (!size) return 0;
    const auto fits = [&](int32_t percentage) {
        const GridSize grid = SampleGridSize(size->width, size->height, percentage);
        return cost.Bytes(grid.columns, grid.rows) <= kDefaultDocumentLimit;
    };
    if (fits(sampling.percentage)) return 0;
    // A percentage whose sides come out 0 keeps the picture's own size; such runs are no
    // smaller, so only percentages that give a grid count.
    for (int32_t percentage = sampling.percentage - 1; percentage >= 1; --percentage) {
        const GridSize grid = SampleGridSize(size->width, size->height, percentage);
        if (grid.columns < size->width && fits(percentage)) return percentage;
    }
    return 0;
}

std::string PercentageNote(const CliSettings& settings, const SampleSettings& sampling,
                           int32_t columns) {
    if (!settings.percentGiven || sampling.characters) return {};
    const std::optional<PictureSize> size = LoadedSize(settings.picture);
    if (!size) return {};
    const GridSize grid = SampleGridSize(size->width, size->height, sampling.percentage);
    if (grid.columns <= columns) return {};
    return "-s " + DecimalText(sampling.percentage) + " is " + DecimalText(grid.columns) + " x " +
           DecimalText(grid.rows) + " characters (a percentage of the picture); -W " +
           DecimalText(columns) + " fits the terminal";
}

}  // namespace glyphcast
