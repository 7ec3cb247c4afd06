#include "convert/shape_sampling.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "base/processors.h"
#include "convert/cell_matcher.h"
#include "convert/local_contrast.h"
#include "convert/structure_refine.h"

namespace glyphcast {
namespace {

// The share of the picture's sub-cells left out at each end of the stretch: a few specks of
// pure black or white should not keep the rest of the picture grey.
constexpr double kStretchClip = 0.03;

// Grids of at least this many cells have their first choices made on as many threads as
// there are processors: a thread costs far less than matching this many cells.
constexpr size_t kCellsPerExtraThread = 4096;
// Levels closer than this are not stretched apart: a picture of one flat tone keeps its tone.
constexpr int kNarrowestStretch = 32;

// Pictures that are mostly paper (line drawings, pages of text) are drawn in strokes thinner
// than a cell; a black stroke then asks for ink up to this many times the densest character's
// mean, so that it gets a character with a stroke where it runs rather than a light one. The
// gain grows from 1 to its full value as the share of paper (stretched darkness under 0.1)
// grows from the first bound to the second. Chosen by the likeness benchmark: photos lose
// with any gain, line drawings gain up to about 3.
constexpr double kStrokeGain = 1.4;
constexpr double kPaperDarkness = 0.1;
constexpr double kPaperShareFrom = 0.5;
constexpr double kPaperShareTo = 0.85;

// When matching by shape, the stretched darkness of pictures that are not strokes on paper is
// raised to this power before it becomes ink: mid-tones take a little more ink. The characters'
// ink reaches only a light grey, so every tone the art shows is lighter than the picture's,
// and SSIM's comparison of local means favours the darker choice. Chosen by the likeness
// benchmark: 0.8 raised photos and text at 80 x 40 (+0.0004, +0.0006 at reading distance,
// +0.0012 from afar on photos) and at 160 x 80 (+0.0003, +0.0010, +0.0011) and left line
// drawings alone; 0.7 was no better.
constexpr double kShapeToneCurve = 0.8;

// Before matching, the wanted ink moves away from its mean over a neighbourhood of about two
// cells by this gain: the art then shows edges and texture at the contrast of the picture
// rather than at the small range of ink characters have. Chosen by the likeness benchmark on
// photos (gains of 2.5 to 7 score within 0.005). Pictures of thin strokes on paper get less,
// down to none: there it turns a lone stroke into a dense character where a person would
// draw the stroke.
constexpr float kContrastGain = 4.0f;
constexpr double kContrastSpread = 2.0;  // in cell widths

// After each cell has its nearest shape, the choice is refined so that the grid seen through
// a blur of this many cell widths comes closest to the wanted ink, in tone and even more in
// its slopes (SSIM, like the eye, is moved by local contrast and structure far more than by
// tone), in this many sweeps. The slopes asked for are the wanted picture's times a gain: the
// characters' ink spans only part of the picture's tones, so drawn strokes need steeper slopes
// to show as sharply. Chosen by the likeness benchmark: the gain of 1.5 suits photos, 4 lifts
// line drawings by 0.012 (8 and 16 no more, and pictures of text lose), a tone weight of 0.1
// beats 1 and 0.03, an edge floor of 0.03 beats 0.003 (0.3 scores the same), a blur of 0.5
// cell beats 0.35 and 0.7. A second sweep adds under 0.001 at a third more time, so one is
// made.
constexpr double kRefineBlur = 0.5;
constexpr float kRefineToneWeight = 0.1f;
constexpr float kRefineEdgeFloor = 0.03f;
constexpr double kSlopeGainPhotos = 1.5;
constexpr double kSlopeGainStrokes = 4.0;
constexpr int kRefinePasses = 1;

}  // namespace

ToneStretch StretchFromHistogram(const uint64_t (&histogram)[256]) {
    uint64_t total = 0;
    for (uint64_t count : histogram) total += count;
    ToneStretch stretch;
    if (total == 0) return stretch;
    const auto clip = static_cast<uint64_t>(static_cast<double>(total) * kStretchClip);
    uint64_t seen = 0;
    for (int level = 0; level < 256; ++level) {
        seen += histogram[level];
        if (seen > clip) {
            stretch.low = level;
            break;
        }
    }
    seen = 0;
    for (int level = 255; level >= 0; --level) {
        seen += histogram[level];
        if (seen > clip) {
            stretch.high = level;
            break;
        }
    }
    // A drawing of thin strokes may have less ink than the share clipped: the stretch never
    // cuts more than a quarter of the levels present from either end.
    int darkest = 0;
    while (histogram[darkest] == 0) ++darkest;
    int lightest = 255;
    while (histogram[lightest] == 0) --lightest;
    const int quarter = (lightest - darkest) / 4;
    stretch.low = std::min(stretch.low, darkest + quarter);
    stretch.high = std::max(stretch.high, lightest - quarter);
    if (stretch.high - stretch.low < kNarrowestStretch) {
        // Widen around the middle of the narrow range, inside 0 .. 255.
        const int middle = (stretch.low + stretch.high) / 2;
        stretch.low = std::clamp(middle - kNarrowestStretch / 2, 0, 255 - kNarrowestStretch);
        stretch.high = stretch.low + kNarrowestStretch;
    }
    return stretch;
}

void SampleCellsByShape(const Raster& raster, SampleGrid& grid, int threads) {
    const CellMatcher& matcher = *grid.matcher;
    const int32_t subColumns = matcher.Shapes().subColumns;
    const int32_t subRows = matcher.Shapes().subRows;
    const size_t subCells = matcher.Shapes().SubCells();

    // Grey levels of the whole sub-sampled picture, once, for the stretch and the cells.
    const size_t pixels = static_cast<size_t>(raster.width) * static_cast<size_t>(raster.height);
    std::vector<uint8_t> levels(pixels);
    uint64_t histogram[256] = {};
    for (int32_t y = 0; y < raster.height; ++y) {
        const Colour* row = raster.Row(y);
        uint8_t* out = levels.data() + static_cast<size_t>(y) * static_cast<size_t>(raster.width);
        for (int32_t x = 0; x < raster.width; ++x) {
            const auto level = static_cast<uint8_t>(Luma(row[x]) & 0xFF);
            out[x] = level;
            ++histogram[level];
        }
    }
    const ToneStretch stretch = StretchFromHistogram(histogram);

    // Ink asked for by each grey level: the stretched darkness (brightness when inverted),
    // scaled to the ink of the densest character, and more for pictures of thin strokes.
    std::array<float, 256> inkOfLevel{};
    const float maxInk = matcher.MaxInk();
    std::array<double, 256> darkness{};
    for (int level = 0; level < 256; ++level) {
        const double s = std::clamp(static_cast<double>(level - stretch.low) /
                                        static_cast<double>(stretch.high - stretch.low),
                                    0.0, 1.0);
        darkness[static_cast<size_t>(level)] = grid.invert ? s : 1.0 - s;
    }
    uint64_t paper = 0;
    uint64_t total = 0;
    for (int level = 0; level < 256; ++level) {
        total += histogram[level];
        if (darkness[static_cast<size_t>(level)] < kPaperDarkness) paper += histogram[level];
    }
    const double paperShare = total > 0 ? static_cast<double>(paper) / total : 0.0;
    const double strokes =
        std::clamp((paperShare - kPaperShareFrom) / (kPaperShareTo - kPaperShareFrom), 0.0, 1.0);
    const double gain = 1.0 + (kStrokeGain - 1.0) * strokes;
    const bool byShape = matcher.Choice() != CharacterChoice::kTone;
    const double curve = byShape ? 1.0 + (kShapeToneCurve - 1.0) * (1.0 - strokes) : 1.0;
    for (int level = 0; level < 256; ++level) {
        const double shade = std::pow(darkness[static_cast<size_t>(level)], curve);
        inkOfLevel[static_cast<size_t>(level)] =
            static_cast<float>(std::min(1.0, shade * maxInk * gain));
    }

    // The wanted ink of every sub-cell, for the cells' first choice and the refinement.
    std::vector<float> target(pixels);
    for (size_t p = 0; p < pixels; ++p) target[p] = inkOfLevel[levels[p]];
    // When matching by shape, no sub-cell asks for more ink than it has in the picture: its
    // darkness before the stretch (brightness when inverted), as a share of full ink. The
    // stretch, the stroke gain and the contrast step lift tones towards what the characters
    // can show, which suits regions of tone; but a sub-cell crossed by a stroke thinner than
    // itself is grey only because paper lies beside the stroke, and lifting it drew a hairline
    // with the densest characters ('@' for a 1 px line in an 8 px cell, where '|' has its ink).
    std::array<float, 256> ownInk{};
    for (int level = 0; level < 256; ++level) {
        ownInk[static_cast<size_t>(level)] =
            static_cast<float>(grid.invert ? level / 255.0 : 1.0 - level / 255.0);
    }
    auto keepOwnInk = [&] {
        for (size_t p = 0; p < pixels; ++p) target[p] = std::min(target[p], ownInk[levels[p]]);
    };
    if (byShape) keepOwnInk();
    // Both steps below allocate planes of the sub-cells' size before they change anything;
    // without the memory a picture is matched without them rather than not at all.
    if (byShape) {
        try {
            RaiseLocalContrast(target, raster.width, raster.height, kContrastSpread * subColumns,
                               kContrastSpread * subRows / 2.0,
                               static_cast<float>(1.0 + (kContrastGain - 1.0) * (1.0 - strokes)));
        } catch (const std::bad_alloc&) {
        }
        keepOwnInk();
    }
    std::vector<int32_t> chosen(static_cast<size_t>(grid.columns) * static_cast<size_t>(grid.rows));

    // Each cell's first choice and colour depend on its own sub-cells alone, so bands of rows
    // can be filled at once, each writing only its own cells.
    const Colour flip = grid.invert ? 0x00FFFFFF : 0;
    const auto samples = static_cast<uint32_t>(subCells);
    auto fillRows = [&](int32_t fromRow, int32_t toRow) {
        std::vector<float> ink(subCells);
        for (int32_t cy = fromRow; cy < toRow; ++cy) {
            for (int32_t cx = 0; cx < grid.columns; ++cx) {
                uint32_t red = 0;
                uint32_t green = 0;
                uint32_t blue = 0;
                size_t k = 0;
                for (int32_t sy = 0; sy < subRows; ++sy) {
                    const int32_t y = cy * subRows + sy;
                    const Colour* row = raster.Row(y);
                    const float* targetRow =
                        target.data() + static_cast<size_t>(y) * static_cast<size_t>(raster.width);
                    for (int32_t sx = 0; sx < subColumns; ++sx) {
                        const int32_t x = cx * subColumns + sx;
                        ink[k++] = targetRow[x];
                        red += RedOf(row[x]);
                        green += GreenOf(row[x]);
                        blue += BlueOf(row[x]);
                    }
                }
                const size_t index = grid.Index(cx, cy);
                if (byShape) {
                    chosen[index] = static_cast<int32_t>(matcher.NearestShape(ink));
                } else {
                    grid.characters[index] = matcher.Match(ink);
                }
                const Colour mean =
                    MakeColour((red + samples / 2) / samples, (green + samples / 2) / samples,
                               (blue + samples / 2) / samples);
                if (grid.mode == ConversionMode::kColoured) {
                    grid.colour[index] = mean;
                    grid.grey[index] = Luma(mean) ^ flip;
                } else if (grid.mode == ConversionMode::kFixedCharacter) {
                    grid.grey[index] = mean;
                } else {
                    grid.grey[index] = Luma(mean) ^ flip;
                }
            }
        }
    };
    const int32_t bands = std::clamp<int32_t>(
        threads > 0 ? threads
                    : (static_cast<size_t>(grid.columns) * static_cast<size_t>(grid.rows) >=
                               kCellsPerExtraThread
                           ? UsableProcessors()
                           : 1),
        1, std::max(1, grid.rows));
    {
        std::vector<std::jthread> helpers;
        int32_t from = 0;
        for (int32_t band = 0; band < bands; ++band) {
            const int32_t to = static_cast<int32_t>(int64_t{grid.rows} * (band + 1) / bands);
            if (band + 1 == bands) {
                fillRows(from, to);
            } else {
                try {
                    helpers.emplace_back(fillRows, from, to);
                } catch (const std::system_error&) {
                    fillRows(from, to);  // no thread to be had: this thread does the band
                }
            }
            from = to;
        }
    }  // the helpers are joined here
    if (!byShape) return;
    try {
        StructureObjective objective;
        objective.blurCells = kRefineBlur;
        objective.toneWeight = kRefineToneWeight;
        objective.edgeFloor = kRefineEdgeFloor;
        // The slopes asked for: the wanted ink's times the gain, but never those of more ink
        // than the picture has (a thin stroke's own ink already gives its slopes).
        const auto slopeGain =
            static_cast<float>(kSlopeGainPhotos + (kSlopeGainStrokes - kSlopeGainPhotos) * strokes);
        std::vector<float> slopeWanted(pixels);
        for (size_t p = 0; p < pixels; ++p) {
            slopeWanted[p] = std::min(slopeGain * target[p], ownInk[levels[p]]);
        }
        objective.slopeTarget = &slopeWanted;
        RefineByStructure(matcher.Shapes(), target, grid.columns, grid.rows, objective,
                          kRefinePasses, chosen, threads);
    } catch (const std::bad_alloc&) {
    }
    for (size_t i = 0; i < chosen.size(); ++i) {
        grid.characters[i] = matcher.Shapes().characters[static_cast<size_t>(chosen[i])].front();
    }
}

}  // namespace glyphcast
