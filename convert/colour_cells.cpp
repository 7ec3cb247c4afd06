#include "convert/colour_cells.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <new>
#include <string_view>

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

// A cell is drawn as b + coverage x d: the background b and the gap d = foreground - b. The
// gap is held to what the cell's own contrast asks: the range of its samples over the range of
// the glyph's coverage. A faint glyph's least-squares fit would otherwise open a gap the
// picture does not have (an extreme foreground against a background a little off the mean),
// which reads as noise on skin and lettering; a cell drawn from the glyph keeps its colours.
// A trace of penalty keeps the least-squares matrix invertible for blank and solid glyphs.
constexpr float kGapPenalty = 1e-4f;
// With truecolor a gap is also paid for by the square of the share of the cell's variation
// the glyph leaves unexplained, kCalmPenalty x sub-cells for each unit of gap squared: a glyph
// that draws the cell keeps its colours, one that only echoes texture (skin, a sign's paint)
// is drawn in two near colours. Measured on three photos at 80 x 40, it brings the median
// brightness gap of the cells from 6-8 levels to 2-3 for a likeness lower by at most 0.002
// at a half-cell blur. A palette needs the gap to mix its colours, and loses more: none there.
constexpr float kCalmPenalty = 0.1f;

// What the fit needs of each character, computed once: its coverage and the inverse of the
// least-squares matrix [n S1; S1 S2 + penalty] of (b, d) over it.
struct GlyphFit {
    std::vector<float> coverage;
    float inverse[3] = {};  // {S2 + penalty, -S1, n} / det
    float s1 = 0, s2 = 0;   // the sums of coverage and of its square
    float span = 0;         // the largest coverage less the smallest
};

// A cell's sums against one glyph, per channel: of the samples (p0) and of the samples
// weighted by the glyph's coverage (p1); with the glyph's own sums (s2 with the penalty).
struct CellMoments {
    float n = 0, s1 = 0, s2 = 0;
    float p0[kChannels] = {}, p1[kChannels] = {};

    // The squared error of drawing the glyph in fg on bg, with the gap's penalty, less the
    // samples' own sum of squares (the same for every pair).
    float Error(Colour fg, Colour bg, const std::array<float, 256>& linear) const {
        double error = 0;
        for (int c = 0; c < kChannels; ++c) {
            const double b = linear[(bg >> (8 * c)) & 0xFF];
            const double d = linear[(fg >> (8 * c)) & 0xFF] - b;
            error += n * b * b + 2 * b * d * s1 + d * d * s2 - 2 * b * p0[c] - 2 * d * p1[c];
        }
        return static_cast<float>(error);
    }

    // The mean of shown minus wanted over the cell, per channel.
    void MeanError(Colour fg, Colour bg, const std::array<float, 256>& linear, float* mean) const {
        for (int c = 0; c < kChannels; ++c) {
            const float b = linear[(bg >> (8 * c)) & 0xFF];
            const float d = linear[(fg >> (8 * c)) & 0xFF] - b;
            mean[c] = (n * b + d * s1 - p0[c]) / n;
        }
    }
};

// The palette entries worth trying for a colour: all 16 at that depth; at 256 the corners of
// the colour cube's box around it and the two nearest greys.
std::vector<Colour> PaletteNear(Colour colour, ColourDepth depth) {
    std::vector<Colour> near;
    if (depth == ColourDepth::k16) {
        for (int i = 0; i < 16; ++i) near.push_back(PaletteEntry(i));
        return near;
    }
    static constexpr int kSteps[6] = {0, 95, 135, 175, 215, 255};
    int low[kChannels], high[kChannels];
    for (int c = 0; c < kChannels; ++c) {
        const int v = static_cast<int>((colour >> (8 * c)) & 0xFF);
        int step = 0;
        while (step < 5 && kSteps[step + 1] <= v) ++step;
        low[c] = step;
        high[c] = std::min(step + 1, 5);
    }
    for (int corner = 0; corner < 8; ++corner) {
        int index[kChannels];
        for (int c = 0; c < kChannels; ++c) index[c] = (corner >> c) & 1 ? high[c] : low[c];
        // Channel 0 is red, the cube's slowest axis.
        near.push_back(PaletteEntry(16 + 36 * index[0] + 6 * index[1] + index[2]));
    }
    const int grey = static_cast<int>(
        (((colour & 0xFF) + ((colour >> 8) & 0xFF) + ((colour >> 16) & 0xFF)) / 3));
    const int step = std::clamp((grey - 8) / 10, 0, 23);
    near.push_back(PaletteEntry(232 + step));
    near.push_back(PaletteEntry(232 + std::min(step + 1, 23)));
    return near;
}

std::vector<GlyphFit> PrepareGlyphs(const GlyphShapes& shapes, float penalty) {
    std::vector<GlyphFit> glyphs;
    const double n = static_cast<double>(shapes.SubCells());
    for (size_t g = 0; g < shapes.characters.size(); ++g) {
        GlyphFit fit;
        fit.coverage.assign(shapes.Of(g).begin(), shapes.Of(g).end());
        double s1 = 0, s2 = 0;
        for (float cover : fit.coverage) {
            s1 += cover;
            s2 += cover * cover;
        }
        // At least a trace of penalty keeps the matrix invertible for a blank or solid glyph.
        const double gap = static_cast<double>(penalty) * n;
        const auto [least, most] = std::minmax_element(fit.coverage.begin(), fit.coverage.end());
        fit.span = fit.coverage.empty() ? 0.0f : *most - *least;
        const double det = n * (s2 + gap) - s1 * s1;
        fit.inverse[0] = static_cast<float>((s2 + gap) / det);
        fit.inverse[1] = static_cast<float>(-s1 / det);
        fit.inverse[2] = static_cast<float>(n / det);
        fit.s1 = static_cast<float>(s1);
        fit.s2 = static_cast<float>(s2);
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

    const float penalty = kGapPenalty * static_cast<float>(n);
    const std::vector<GlyphFit> glyphs = PrepareGlyphs(shapes, kGapPenalty);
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
            float squares = 0;  // over all channels
            float lowest[kChannels], highest[kChannels];
            for (int c = 0; c < kChannels; ++c) {
                lowest[c] = std::numeric_limits<float>::infinity();
                highest[c] = -lowest[c];
                const float offset = carried(cy, cx, c);
                const std::vector<float>& plane = planes[static_cast<size_t>(c)];
                for (int32_t sy = 0; sy < sh; ++sy) {
                    const float* source = plane.data() + static_cast<size_t>(cy * sh + sy) * width +
                                          static_cast<size_t>(cx * sw);
                    for (int32_t sx = 0; sx < sw; ++sx) {
                        const float v = source[sx] + offset;
                        samples[static_cast<size_t>(c) * n + static_cast<size_t>(sy * sw + sx)] = v;
                        sums[c] += v;
                        squares += v * v;
                        lowest[c] = std::min(lowest[c], v);
                        highest[c] = std::max(highest[c], v);
                    }
                }
            }
            // The score of a character is the share of the cell's variation its best two
            // colours explain, less the gap's penalty; the few best are then checked with
            // their colours as shown.
            best.assign(kCandidates, Candidate{});
            for (size_t g = 0; g < glyphs.size(); ++g) {
                const GlyphFit& glyph = glyphs[g];
                float score = 0;
                for (int c = 0; c < kChannels; ++c) {
                    const float* p = samples.data() + static_cast<size_t>(c) * n;
                    float inked = 0;
                    for (size_t i = 0; i < n; ++i) inked += glyph.coverage[i] * p[i];
                    const float r0 = sums[c];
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

            // The cell's variation about its mean, summed over the channels.
            float meanPart = 0;
            for (int c = 0; c < kChannels; ++c)
                meanPart += sums[c] * sums[c] / static_cast<float>(n);
            const float variation = std::max(squares - meanPart, 0.0f);

            FittedCell chosen;
            float chosenError = std::numeric_limits<float>::infinity();
            float chosenMean[kChannels] = {};
            for (const Candidate& candidate : best) {
                if (candidate.score < 0) continue;
                const GlyphFit& glyph = glyphs[candidate.glyph];
                // The cell's moments against this glyph: the error of any two colours follows
                // from them without another pass over the sub-cells.
                // The less of the cell's variation the glyph explains, the more its gap is
                // paid for: a glyph that draws the cell keeps its colours, one that only
                // echoes texture is drawn in two near colours.
                const float unexplained =
                    variation > 1e-6f
                        ? std::clamp(1.0f - (candidate.score - meanPart) / variation, 0.0f, 1.0f)
                        : 1.0f;
                const float calm = penalty + (depth == ColourDepth::kTrue ? kCalmPenalty : 0.0f) *
                                                 static_cast<float>(n) * unexplained * unexplained;
                const float det = static_cast<float>(n) * (glyph.s2 + calm) - glyph.s1 * glyph.s1;
                const float inverse[3] = {(glyph.s2 + calm) / det, -glyph.s1 / det,
                                          static_cast<float>(n) / det};
                CellMoments moments;
                moments.n = static_cast<float>(n);
                moments.s1 = glyph.s1;
                moments.s2 = glyph.s2 + calm;
                uint32_t levels[2][kChannels] = {};
                for (int c = 0; c < kChannels; ++c) {
                    const float* p = samples.data() + static_cast<size_t>(c) * n;
                    float inked = 0;
                    for (size_t i = 0; i < n; ++i) inked += glyph.coverage[i] * p[i];
                    moments.p0[c] = sums[c];
                    moments.p1[c] = inked;
                    float bg = inverse[0] * sums[c] + inverse[1] * inked;
                    float gap = inverse[1] * sums[c] + inverse[2] * inked;
                    // No wider than the cell's contrast asks; the background then the best
                    // for that gap.
                    const float most = glyph.span > 0.05f ? (highest[c] - lowest[c]) / glyph.span
                                                          : std::numeric_limits<float>::infinity();
                    if (std::abs(gap) > most) {
                        gap = std::copysign(most, gap);
                        bg = (sums[c] - gap * glyph.s1) / static_cast<float>(n);
                    }
                    const float fg = bg + gap;
                    levels[0][c] = LinearToLevel(fg);
                    levels[1][c] = LinearToLevel(bg);
                }
                const Colour wantFg = MakeColour(levels[0][0], levels[0][1], levels[0][2]);
                const Colour wantBg = MakeColour(levels[1][0], levels[1][1], levels[1][2]);
                Colour fg = PaletteColour(wantFg, depth);
                Colour bg = PaletteColour(wantBg, depth);
                float error = moments.Error(fg, bg, linear);
                // With a palette the nearest entry to each colour is seldom the best pair:
                // the pairs of entries around both are tried together.
                if (depth == ColourDepth::k16 || depth == ColourDepth::k256) {
                    const std::vector<Colour> fgs = PaletteNear(wantFg, depth);
                    const std::vector<Colour> bgs = PaletteNear(wantBg, depth);
                    for (Colour f : fgs) {
                        for (Colour b : bgs) {
                            const float e = moments.Error(f, b, linear);
                            if (e < error) {
                                error = e;
                                fg = f;
                                bg = b;
                            }
                        }
                    }
                }
                if (error < chosenError) {
                    chosenError = error;
                    chosen = FittedCell{candidate.glyph, fg, bg};
                    moments.MeanError(fg, bg, linear, chosenMean);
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

namespace {

// A cell drawn in one colour: a blank or solid glyph, or two colours no more than two levels
// apart in any channel, whose glyph no eye would find.
bool IsFlat(const FittedCell& cell, const std::vector<bool>& blank,
            const std::vector<bool>& solid) {
    if (blank[cell.character] || solid[cell.character]) return true;
    for (int c = 0; c < kChannels; ++c) {
        const int f = static_cast<int>((cell.foreground >> (8 * c)) & 0xFF);
        const int b = static_cast<int>((cell.background >> (8 * c)) & 0xFF);
        if (std::abs(f - b) > 2) return false;
    }
    return true;
}

// "#RRGGBB".
std::string CssColour(Colour colour) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text = "#";
    for (uint32_t channel : {RedOf(colour), GreenOf(colour), BlueOf(colour)}) {
        text += kHex[channel >> 4];
        text += kHex[channel & 0xF];
    }
    return text;
}

// The cells as HTML rows: a span per run of equal background and glyph colour, markup
// characters escaped.
void WriteHtmlCells(OutputFile& output, const std::vector<FittedCell>& cells, int32_t columns,
                    int32_t rows, const GlyphShapes& shapes, const std::vector<bool>& blank,
                    const std::vector<bool>& solid, std::string_view newline, RunHost& host) {
    int32_t counter = 0;
    for (int32_t y = 0; y < rows; ++y) {
        std::string open;  // the style of the span open on this line
        for (int32_t x = 0; x < columns; ++x) {
            const FittedCell& cell = cells[static_cast<size_t>(y) * columns + x];
            const bool flat = IsFlat(cell, blank, solid);
            std::string style = "background:" + CssColour(solid[cell.character] ? cell.foreground
                                                                                : cell.background);
            if (!flat) style += ";color:" + CssColour(cell.foreground);
            // A blank shows no glyph colour: it joins a span of the same background.
            const bool joins =
                !open.empty() && (style == open || (flat && open.rfind(style, 0) == 0));
            if (!joins) {
                if (!open.empty()) output.WriteText("</span>");
                output.WriteText("<span style='" + style + "'>");
                open = style;
            }
            const std::string_view text =
                flat ? std::string_view(" ") : shapes.characters[cell.character];
            if (text == "<") {
                output.WriteText("&lt;");
            } else if (text == ">") {
                output.WriteText("&gt;");
            } else if (text == "&") {
                output.WriteText("&amp;");
            } else {
                output.WriteText(text);
            }
            host.Progress(++counter);
            host.Poll();
        }
        if (!open.empty()) output.WriteText("</span>");
        output.WriteText(newline);
    }
}

}  // namespace

Outcome WriteColourCells(OutputFile& output, const std::string& sourcePath,
                         const SampleSettings& settings, ColourDepth depth,
                         const GlyphShapes& shapes, RunHost& host, CellMarkup markup,
                         std::string_view newline) {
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
    if (markup == CellMarkup::kHtml) {
        WriteHtmlCells(output, cells, columns, rows, shapes, blank, solid, newline, host);
        host.Progress(0);
        return Outcome::Success();
    }
    int32_t counter = 0;
    for (int32_t y = 0; y < rows; ++y) {
        std::string foreground;
        std::string background;
        for (int32_t x = 0; x < columns; ++x) {
            const FittedCell& cell = cells[static_cast<size_t>(y) * columns + x];
            // A cell of one colour is a blank on it, so that copied text holds no characters
            // drawn in the colour behind them.
            const bool flat = IsFlat(cell, blank, solid);
            std::string escape =
                BackgroundEscape(solid[cell.character] ? cell.foreground : cell.background, depth);
            if (escape != background) {
                output.WriteText(escape);
                background.swap(escape);
            }
            if (!flat) {
                escape = ForegroundEscape(cell.foreground, depth);
                if (escape != foreground) {
                    output.WriteText(escape);
                    foreground.swap(escape);
                }
            }
            output.WriteText(flat ? std::string_view(" ") : shapes.characters[cell.character]);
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
