#include "convert/shape_refine.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace glyphcast {
namespace {

// A normalised discrete Gaussian of the given deviation, from -radius to radius.
std::vector<float> Gaussian(double sigma, int32_t& radius) {
    radius = std::max(1, static_cast<int32_t>(std::ceil(3.0 * sigma)));
    std::vector<float> weights(static_cast<size_t>(2 * radius + 1));
    double sum = 0;
    for (int32_t i = -radius; i <= radius; ++i) {
        const double w = std::exp(-0.5 * (i * i) / (sigma * sigma));
        weights[static_cast<size_t>(i + radius)] = static_cast<float>(w);
        sum += w;
    }
    for (float& w : weights) w = static_cast<float>(w / sum);
    return weights;
}

// How much lower another glyph's cost must be for it to replace a cell's glyph: the nearest
// shape stays unless the blurred view plainly gains (a lone vertical stroke keeps its '|'
// rather than a lighter '!'), at a cost of about 0.001 of likeness.
constexpr float kSettle = 0.02f;

// Glyph costs are summed this many glyphs at a time.
constexpr size_t kBlock = 8;

}  // namespace

void RefineByBlurredInk(const GlyphShapes& shapes, const std::vector<float>& target,
                        int32_t columns, int32_t rows, double blurCells, int passes,
                        std::vector<int32_t>& chosen) {
    const int32_t sc = shapes.subColumns;
    const int32_t sr = shapes.subRows;
    const size_t sub = shapes.SubCells();
    const size_t count = shapes.characters.size();
    const int32_t width = columns * sc;
    const int32_t height = rows * sr;
    const size_t plane = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (!shapes.Complete() || passes <= 0 || blurCells <= 0 || target.size() != plane ||
        chosen.size() != static_cast<size_t>(columns) * static_cast<size_t>(rows)) {
        return;
    }
    // The error seen through a blur G is |G (R - T)|^2; its change when one cell's ink moves
    // by d is 2 <K (R - T), d> + d' M d with K = G'G, a Gaussian wider by sqrt 2, and M the
    // same kernel between the cell's own sub-cells. Sub-cells are 1 / sc of a cell wide and
    // 2 / sr of a cell tall (a terminal's cell is twice as tall as wide).
    const double sigma = blurCells * std::sqrt(2.0);
    int32_t rx = 0;
    int32_t ry = 0;
    const std::vector<float> kx = Gaussian(sigma * sc, rx);
    const std::vector<float> ky = Gaussian(sigma * sr / 2.0, ry);

    // M between the sub-cells of one cell, and per glyph M g and g' M g.
    std::vector<float> m(sub * sub);
    for (size_t i = 0; i < sub; ++i) {
        for (size_t j = 0; j < sub; ++j) {
            const int32_t dx = static_cast<int32_t>(i % sc) - static_cast<int32_t>(j % sc);
            const int32_t dy = static_cast<int32_t>(i / sc) - static_cast<int32_t>(j / sc);
            const float wx = std::abs(dx) <= rx ? kx[static_cast<size_t>(dx + rx)] : 0.0f;
            const float wy = std::abs(dy) <= ry ? ky[static_cast<size_t>(dy + ry)] : 0.0f;
            m[i * sub + j] = wx * wy;
        }
    }
    std::vector<float> mg(count * sub);
    std::vector<float> gmg(count);
    for (size_t g = 0; g < count; ++g) {
        const auto shape = shapes.Of(g);
        float quad = 0;
        for (size_t i = 0; i < sub; ++i) {
            float v = 0;
            for (size_t j = 0; j < sub; ++j) v += m[i * sub + j] * shape[j];
            mg[g * sub + i] = v;
            quad += shape[i] * v;
        }
        gmg[g] = quad;
    }

    // The difference R - T, and K applied to it (two passes of the separable kernel); the
    // difference is kept in the plane that ends up holding the blurred result.
    std::vector<float> blurred(plane);
    std::vector<float>& diff = blurred;
    for (int32_t cy = 0; cy < rows; ++cy) {
        for (int32_t cx = 0; cx < columns; ++cx) {
            const auto shape = shapes.Of(static_cast<size_t>(chosen[cy * columns + cx]));
            for (int32_t y = 0; y < sr; ++y) {
                for (int32_t x = 0; x < sc; ++x) {
                    const size_t p = static_cast<size_t>(cy * sr + y) * width + cx * sc + x;
                    diff[p] = shape[static_cast<size_t>(y * sc + x)] - target[p];
                }
            }
        }
    }
    // Each output sums its taps in the same order as a plain loop per sample would; the loops
    // run along the rows so that whole rows are added at once.
    std::vector<float> rowsBlurred(plane);
    for (int32_t y = 0; y < height; ++y) {
        const float* from = diff.data() + static_cast<size_t>(y) * width;
        float* to = rowsBlurred.data() + static_cast<size_t>(y) * width;
        for (int32_t x = 0; x < width; ++x) {
            float v = 0;
            const int32_t low = std::max(-rx, -x);
            const int32_t high = std::min(rx, width - 1 - x);
            for (int32_t d = low; d <= high; ++d)
                v += kx[static_cast<size_t>(d + rx)] * from[x + d];
            to[x] = v;
        }
    }
    for (int32_t y = 0; y < height; ++y) {
        float* to = blurred.data() + static_cast<size_t>(y) * width;
        std::fill(to, to + width, 0.0f);
        for (int32_t d = std::max(-ry, -y); d <= std::min(ry, height - 1 - y); ++d) {
            const float w = ky[static_cast<size_t>(d + ry)];
            const float* from = rowsBlurred.data() + static_cast<size_t>(y + d) * width;
            for (int32_t x = 0; x < width; ++x) to[x] += w * from[x];
        }
    }
    std::vector<float>().swap(rowsBlurred);

    // Coverage sub-cell by sub-cell across all glyphs, so that the costs of every glyph for a
    // cell add up as whole rows.
    std::vector<float> across(sub * count);
    for (size_t g = 0; g < count; ++g) {
        for (size_t k = 0; k < sub; ++k) across[k * count + g] = shapes.Of(g)[k];
    }
    // A cell needs another look only when a change nearby has moved the blurred error under it.
    std::vector<uint8_t> stale(static_cast<size_t>(columns) * static_cast<size_t>(rows), 1);
    const int32_t reachX = (rx + sc - 1) / sc;
    const int32_t reachY = (ry + sr - 1) / sr;
    std::vector<float> u(sub);
    std::vector<float> twice(sub);
    std::vector<float> cost(count);
    for (int pass = 0; pass < passes; ++pass) {
        bool changed = false;
        for (int32_t cy = 0; cy < rows; ++cy) {
            for (int32_t cx = 0; cx < columns; ++cx) {
                const size_t cell = static_cast<size_t>(cy) * columns + cx;
                if (stale[cell] == 0) continue;
                stale[cell] = 0;
                const auto now = static_cast<size_t>(chosen[cell]);
                // Paper stays paper: a cell that wants no ink at all keeps its first choice.
                bool paper = true;
                for (int32_t y = 0; y < sr && paper; ++y) {
                    const float* line =
                        target.data() + static_cast<size_t>(cy * sr + y) * width + cx * sc;
                    for (int32_t x = 0; x < sc; ++x) paper = paper && line[x] <= 0.0f;
                }
                if (paper) continue;
                for (int32_t y = 0; y < sr; ++y) {
                    for (int32_t x = 0; x < sc; ++x) {
                        const size_t k = static_cast<size_t>(y * sc + x);
                        u[k] = blurred[static_cast<size_t>(cy * sr + y) * width + cx * sc + x] -
                               mg[now * sub + k];
                    }
                }
                // The cost of each glyph, up to a constant: g' M g + 2 g' u. The current
                // glyph stays unless another is plainly better, so that sweeps settle.
                for (size_t k = 0; k < sub; ++k) twice[k] = 2.0f * u[k];
                // Glyphs in blocks whose sums stay in registers over all the sub-cells.
                size_t glyph = 0;
                for (; glyph + kBlock <= count; glyph += kBlock) {
                    std::array<float, kBlock> sum;
                    for (size_t j = 0; j < kBlock; ++j) sum[j] = gmg[glyph + j];
                    for (size_t k = 0; k < sub; ++k) {
                        const float* row = across.data() + k * count + glyph;
                        for (size_t j = 0; j < kBlock; ++j) sum[j] += twice[k] * row[j];
                    }
                    for (size_t j = 0; j < kBlock; ++j) cost[glyph + j] = sum[j];
                }
                for (; glyph < count; ++glyph) {
                    float sum = gmg[glyph];
                    for (size_t k = 0; k < sub; ++k) sum += twice[k] * across[k * count + glyph];
                    cost[glyph] = sum;
                }
                size_t best = now;
                float bestCost = cost[now] - kSettle;
                for (size_t g = 0; g < count; ++g) {
                    if (cost[g] < bestCost) {
                        bestCost = cost[g];
                        best = g;
                    }
                }
                if (best == now) continue;
                changed = true;
                for (int32_t ny = std::max(0, cy - reachY); ny <= std::min(rows - 1, cy + reachY);
                     ++ny) {
                    for (int32_t nx = std::max(0, cx - reachX);
                         nx <= std::min(columns - 1, cx + reachX); ++nx) {
                        stale[static_cast<size_t>(ny) * columns + nx] = 1;
                    }
                }
                chosen[cy * columns + cx] = static_cast<int32_t>(best);
                const auto from = shapes.Of(now);
                const auto to = shapes.Of(best);
                for (int32_t y = 0; y < sr; ++y) {
                    for (int32_t x = 0; x < sc; ++x) {
                        const float d = to[static_cast<size_t>(y * sc + x)] -
                                        from[static_cast<size_t>(y * sc + x)];
                        if (d == 0) continue;
                        const int32_t px = cx * sc + x;
                        const int32_t py = cy * sr + y;
                        for (int32_t dy = -ry; dy <= ry; ++dy) {
                            const int32_t yy = py + dy;
                            if (yy < 0 || yy >= height) continue;
                            const float wy = d * ky[static_cast<size_t>(dy + ry)];
                            float* line = blurred.data() + static_cast<size_t>(yy) * width;
                            const int32_t low = std::max(-rx, -px);
                            const int32_t high = std::min(rx, width - 1 - px);
                            for (int32_t dx = low; dx <= high; ++dx) {
                                line[px + dx] += wy * kx[static_cast<size_t>(dx + rx)];
                            }
                        }
                    }
                }
            }
        }
        if (!changed) break;
    }
}

}  // namespace glyphcast
