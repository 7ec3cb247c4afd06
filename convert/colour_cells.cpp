#include "convert/colour_cells.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

#include "base/text_rules.h"
#include "image/picture_load.h"

namespace glyphcast {
namespace {

constexpr int kChannels = 3;
// Candidates whose colours are checked after rounding to the palette and clamping.
constexpr size_t kCandidates = 4;

float SrgbToLinear(float v) {
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

const std::array<float, 256>& LinearTable() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (size_t i = 0; i < t.size(); ++i) t[i] = SrgbToLinear(static_cast<float>(i) / 255.0f);
        return t;
    }();
    return table;
}

// Linear light in 0 .. 1 to an 8-bit sRGB level.
uint32_t LinearToLevel(float v) {
    static const std::array<uint8_t, 4096> table = [] {
        std::array<uint8_t, 4096> t{};
        for (size_t i = 0; i < t.size(); ++i) {
            const double linear = static_cast<double>(i) / 4095.0;
            const double srgb =
                linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
            t[i] = static_cast<uint8_t>(std::lround(std::clamp(srgb, 0.0, 1.0) * 255.0));
        }
        return t;
    }();
    const float clamped = std::clamp(v, 0.0f, 1.0f);
    return table[static_cast<size_t>(std::lround(clamped * 4095.0f))];
}

// What the fit needs of each character, computed once: its coverage and the inverse of the
// two-colour least-squares matrix over it.
struct GlyphFit {
    std::vector<float> coverage;
    float inverse[3] = {};  // of [A B; B C]: {C, -B, A} / det
    bool twoColours = false;
};

std::vector<GlyphFit> PrepareGlyphs(const GlyphShapes& shapes) {
    std::vector<GlyphFit> glyphs;
    const size_t n = shapes.SubCells();
    for (size_t g = 0; g < shapes.characters.size(); ++g) {
        GlyphFit fit;
        fit.coverage.assign(shapes.Of(g).begin(), shapes.Of(g).end());
        double a = 0, b = 0, c = 0;
        for (float cover : fit.coverage) {
            a += (1.0 - cover) * (1.0 - cover);
            b += cover * (1.0 - cover);
            c += cover * cover;
        }
        const double det = a * c - b * b;
        fit.twoColours = det > 1e-6 * static_cast<double>(n * n);
        if (fit.twoColours) {
            fit.inverse[0] = static_cast<float>(c / det);
            fit.inverse[1] = static_cast<float>(-b / det);
            fit.inverse[2] = static_cast<float>(a / det);
        }
        glyphs.push_back(std::move(fit));
    }
    return glyphs;
}

struct Candidate {
    float score = -1;
    uint32_t glyph = 0;
};

}  // namespace

std::vector<FittedCell> FitColourCells(const Colour* pixels, int32_t columns, int32_t rows,
                                       const GlyphShapes& shapes, ColourDepth depth) {
    std::vector<FittedCell> cells;
    if (!shapes.Complete() || columns <= 0 || rows <= 0) return cells;
    const int32_t sw = shapes.subColumns;
    const int32_t sh = shapes.subRows;
    const int32_t width = columns * sw;
    const int32_t height = rows * sh;
    const size_t n = shapes.SubCells();

    // The picture in linear light, one plane per channel. Measured against blurring both the
    // picture and the glyphs a little first, sharp sub-cells came closer at reading distance.
    const std::array<float, 256>& linear = LinearTable();
    std::array<std::vector<float>, kChannels> planes;
    for (int c = 0; c < kChannels; ++c) {
        std::vector<float>& plane = planes[static_cast<size_t>(c)];
        plane.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
        const int shift = 8 * c;
        for (size_t i = 0; i < plane.size(); ++i) plane[i] = linear[(pixels[i] >> shift) & 0xFF];
    }

    const std::vector<GlyphFit> glyphs = PrepareGlyphs(shapes);
    // With truecolor a cell's colours are what the fit asked, and passing on the little left
    // over only added noise; a palette leaves much more, which neighbours then make up for.
    const float diffusion = depth == ColourDepth::kTrue ? 0.0f : 1.0f;
    cells.resize(static_cast<size_t>(columns) * static_cast<size_t>(rows));
    // The mean error passed on to each cell of this row and the next, per channel.
    std::vector<float> carry(static_cast<size_t>(columns + 2) * kChannels * 2, 0.0f);
    auto carried = [&](int32_t row, int32_t x, int c) -> float& {
        return carry[(static_cast<size_t>(row & 1) * static_cast<size_t>(columns + 2) +
                      static_cast<size_t>(x + 1)) *
                         kChannels +
                     static_cast<size_t>(c)];
    };

    std::vector<float> samples(n * kChannels);
    std::vector<Candidate> best;
    for (int32_t cy = 0; cy < rows; ++cy) {
        for (int32_t x = -1; x <= columns; ++x) {
            for (int c = 0; c < kChannels; ++c) carried(cy + 1, x, c) = 0;
        }
        for (int32_t cx = 0; cx < columns; ++cx) {
            float sums[kChannels] = {};
            for (int c = 0; c < kChannels; ++c) {
                const float offset = carried(cy, cx, c);
                const std::vector<float>& plane = planes[static_cast<size_t>(c)];
                for (int32_t sy = 0; sy < sh; ++sy) {
                    const float* source = plane.data() + static_cast<size_t>(cy * sh + sy) * width +
                                          static_cast<size_t>(cx * sw);
                    for (int32_t sx = 0; sx < sw; ++sx) {
                        const float v = source[sx] + offset;
                        samples[static_cast<size_t>(c) * n + static_cast<size_t>(sy * sw + sx)] = v;
                        sums[c] += v;
                    }
                }
            }
            // The score of a character is the share of the cell's variation its best two
            // colours explain; the few best are then checked with their colours as shown.
            best.assign(kCandidates, Candidate{});
            for (size_t g = 0; g < glyphs.size(); ++g) {
                const GlyphFit& glyph = glyphs[g];
                float score = 0;
                for (int c = 0; c < kChannels; ++c) {
                    const float* p = samples.data() + static_cast<size_t>(c) * n;
                    if (!glyph.twoColours) {
                        score += sums[c] * sums[c] / static_cast<float>(n);
                        continue;
                    }
                    float inked = 0;
                    for (size_t i = 0; i < n; ++i) inked += glyph.coverage[i] * p[i];
                    const float r0 = sums[c] - inked;
                    const float r1 = inked;
                    score += glyph.inverse[0] * r0 * r0 + 2 * glyph.inverse[1] * r0 * r1 +
                             glyph.inverse[2] * r1 * r1;
                }
                if (score > best.back().score) {
                    best.back() = Candidate{score, static_cast<uint32_t>(g)};
                    std::sort(best.begin(), best.end(), [](const Candidate& a, const Candidate& b) {
                        return a.score > b.score;
                    });
                }
            }

            FittedCell chosen;
            float chosenError = -1;
            float chosenMean[kChannels] = {};
            for (const Candidate& candidate : best) {
                if (candidate.score < 0) continue;
                const GlyphFit& glyph = glyphs[candidate.glyph];
                uint32_t levels[2][kChannels] = {};
                for (int c = 0; c < kChannels; ++c) {
                    const float* p = samples.data() + static_cast<size_t>(c) * n;
                    float bg = sums[c] / static_cast<float>(n);
                    float fg = bg;
                    if (glyph.twoColours) {
                        float inked = 0;
                        for (size_t i = 0; i < n; ++i) inked += glyph.coverage[i] * p[i];
                        const float r0 = sums[c] - inked;
                        bg = glyph.inverse[0] * r0 + glyph.inverse[1] * inked;
                        fg = glyph.inverse[1] * r0 + glyph.inverse[2] * inked;
                    }
                    levels[0][c] = LinearToLevel(fg);
                    levels[1][c] = LinearToLevel(bg);
                }
                const Colour fg =
                    PaletteColour(MakeColour(levels[0][0], levels[0][1], levels[0][2]), depth);
                const Colour bg =
                    PaletteColour(MakeColour(levels[1][0], levels[1][1], levels[1][2]), depth);
                float error = 0;
                float mean[kChannels] = {};
                for (int c = 0; c < kChannels; ++c) {
                    const int shift = 8 * c;
                    const float f = linear[(fg >> shift) & 0xFF];
                    const float b = linear[(bg >> shift) & 0xFF];
                    const float* p = samples.data() + static_cast<size_t>(c) * n;
                    for (size_t i = 0; i < n; ++i) {
                        const float shown = b + glyph.coverage[i] * (f - b);
                        const float d = shown - p[i];
                        error += d * d;
                        mean[c] += d;
                    }
                }
                if (chosenError < 0 || error < chosenError) {
                    chosenError = error;
                    chosen = FittedCell{candidate.glyph, fg, bg};
                    for (int c = 0; c < kChannels; ++c)
                        chosenMean[c] = mean[c] / static_cast<float>(n);
                }
            }
            cells[static_cast<size_t>(cy) * columns + cx] = chosen;
            // Floyd and Steinberg's shares of the error, to the cells not yet fitted.
            for (int c = 0; c < kChannels; ++c) {
                const float e = chosenMean[c] * diffusion;
                carried(cy, cx + 1, c) -= e * (7.0f / 16);
                carried(cy + 1, cx - 1, c) -= e * (3.0f / 16);
                carried(cy + 1, cx, c) -= e * (5.0f / 16);
                carried(cy + 1, cx + 1, c) -= e * (1.0f / 16);
            }
        }
    }
    return cells;
}

Outcome WriteColourCells(OutputFile& output, const std::string& sourcePath,
                         const SampleSettings& settings, ColourDepth depth,
                         const GlyphShapes& shapes, RunHost& host) {
    if (!shapes.Complete()) return Outcome::Failure("no character shapes to fit cells with");
    const int32_t sw = shapes.subColumns;
    const int32_t sh = shapes.subRows;
    bool tooLarge = false;
    const SizeRule sampled = [&settings, sw, sh, &tooLarge](PictureSize own) {
        const GridSize grid = SampleGridSize(own.width, own.height, settings);
        const int64_t width = int64_t{grid.columns} * sw;
        const int64_t height = int64_t{grid.rows} * sh;
        if (width > kMaxSide || height > kMaxSide) {
            tooLarge = true;
            return PictureSize{grid.columns, grid.rows};
        }
        return PictureSize{static_cast<int32_t>(width), static_cast<int32_t>(height)};
    };
    Result<Picture> picture =
        LoadPictureResized(sourcePath, sampled, RescaleFidelity::kApproximate);
    if (!picture) return picture.outcome();
    if (picture->damage.found) host.PictureDamaged(picture->damage);
    const Raster raster = picture->View();
    if (tooLarge || raster.width % sw != 0 || raster.height % sh != 0) {
        return Outcome::Failure("too many cells for colour cells (use --cells fg)");
    }
    const int32_t columns = raster.width / sw;
    const int32_t rows = raster.height / sh;
    std::vector<FittedCell> cells;
    try {
        cells = FitColourCells(raster.pixels, columns, rows, shapes, depth);
    } catch (const std::bad_alloc&) {
        return Outcome::Failure("out of memory");
    }
    *picture = Picture{};
    host.Status(" Converting '" + FilePart(sourcePath) + "'...");
    host.ProgressRange(columns * rows);

    std::vector<bool> blank(shapes.characters.size());
    std::vector<bool> solid(shapes.characters.size());
    for (size_t g = 0; g < shapes.characters.size(); ++g) {
        float most = 0, least = 1;
        for (float cover : shapes.Of(g)) {
            most = std::max(most, cover);
            least = std::min(least, cover);
        }
        blank[g] = most < 0.02f;
        solid[g] = least > 0.98f;
    }
    int32_t counter = 0;
    for (int32_t y = 0; y < rows; ++y) {
        std::string foreground;
        std::string background;
        for (int32_t x = 0; x < columns; ++x) {
            const FittedCell& cell = cells[static_cast<size_t>(y) * columns + x];
            if (!solid[cell.character]) {
                std::string escape = BackgroundEscape(cell.background, depth);
                if (escape != background) {
                    output.WriteText(escape);
                    background.swap(escape);
                }
            }
            if (!blank[cell.character]) {
                std::string escape = ForegroundEscape(cell.foreground, depth);
                if (escape != foreground) {
                    output.WriteText(escape);
                    foreground.swap(escape);
                }
            }
            output.WriteText(shapes.characters[cell.character]);
            host.Progress(++counter);
            host.Poll();
        }
        if (!foreground.empty() || !background.empty()) output.WriteText(kColourReset);
        output.WriteText("\n");
    }
    host.Progress(0);
    return Outcome::Success();
}

}  // namespace glyphcast
