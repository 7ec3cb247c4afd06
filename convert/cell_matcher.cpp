#include "convert/cell_matcher.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

namespace glyphcast {
namespace {

// How much of each sub-cell's ink is replaced by the mean of its 3 x 3 block inside the cell,
// and how much the cell's mean ink weighs against the sub-cells. Both were chosen by the
// likeness benchmark: sharper or lighter settings follow edges into noise and lose tone.
constexpr float kBlurShare = 0.5f;
constexpr float kToneWeight = 1.0f;

// The comparison's map before the turn, as a matrix of (cells + 1) rows and cells columns:
// each sub-cell mixed with the mean of its 3 x 3 block inside the cell, and the cell's mean
// ink, weighted so that it counts as kToneWeight x cells copies of it would.
std::vector<double> BlurAndTone(int32_t columns, int32_t rows) {
    const auto cells = static_cast<size_t>(columns) * static_cast<size_t>(rows);
    std::vector<double> map((cells + 1) * cells, 0.0);
    for (int32_t y = 0; y < rows; ++y) {
        for (int32_t x = 0; x < columns; ++x) {
            const auto k = static_cast<size_t>(y * columns + x);
            const int32_t yFrom = std::max(0, y - 1);
            const int32_t yTo = std::min(rows - 1, y + 1);
            const int32_t xFrom = std::max(0, x - 1);
            const int32_t xTo = std::min(columns - 1, x + 1);
            const double share = kBlurShare / ((yTo - yFrom + 1) * (xTo - xFrom + 1));
            for (int32_t ny = yFrom; ny <= yTo; ++ny) {
                for (int32_t nx = xFrom; nx <= xTo; ++nx) {
                    map[k * cells + static_cast<size_t>(ny * columns + nx)] += share;
                }
            }
            map[k * cells + k] += 1.0 - kBlurShare;
        }
    }
    const double tone = std::sqrt(kToneWeight * static_cast<double>(cells)) /
                        static_cast<double>(std::max<size_t>(cells, 1));
    for (size_t k = 0; k < cells; ++k) map[cells * cells + k] = tone;
    return map;
}

// The eigenvectors of a symmetric n x n matrix (changed in place) by cyclic Jacobi turns, as
// the rows of the matrix returned, by falling eigenvalue.
std::vector<double> PrincipalAxes(std::vector<double> a, size_t n) {
    std::vector<double> v(n * n, 0.0);
    for (size_t i = 0; i < n; ++i) v[i * n + i] = 1.0;
    for (int sweep = 0; sweep < 64; ++sweep) {
        double off = 0;
        double total = 0;
        for (size_t i = 0; i < n; ++i) {
            for (size_t j = 0; j < n; ++j) {
                total += a[i * n + j] * a[i * n + j];
                if (i != j) off += a[i * n + j] * a[i * n + j];
            }
        }
        if (off <= 1e-24 * total) break;
        for (size_t p = 0; p + 1 < n; ++p) {
            for (size_t q = p + 1; q < n; ++q) {
                const double apq = a[p * n + q];
                if (apq == 0.0) continue;
                // The turn in the (p, q) plane that clears a[p][q].
                const double theta = (a[q * n + q] - a[p * n + p]) / (2.0 * apq);
                const double t =
                    (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0);
                const double s = t * c;
                for (size_t k = 0; k < n; ++k) {  // columns p and q
                    const double kp = a[k * n + p];
                    const double kq = a[k * n + q];
                    a[k * n + p] = c * kp - s * kq;
                    a[k * n + q] = s * kp + c * kq;
                }
                for (size_t k = 0; k < n; ++k) {  // rows p and q
                    const double pk = a[p * n + k];
                    const double qk = a[q * n + k];
                    a[p * n + k] = c * pk - s * qk;
                    a[q * n + k] = s * pk + c * qk;
                }
                for (size_t k = 0; k < n; ++k) {  // the eigenvectors, as columns of v
                    const double kp = v[k * n + p];
                    const double kq = v[k * n + q];
                    v[k * n + p] = c * kp - s * kq;
                    v[k * n + q] = s * kp + c * kq;
                }
            }
        }
    }
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t x, size_t y) { return a[x * n + x] > a[y * n + y]; });
    std::vector<double> axes(n * n);
    for (size_t r = 0; r < n; ++r) {
        for (size_t k = 0; k < n; ++k) axes[r * n + k] = v[k * n + order[r]];
    }
    return axes;
}

}  // namespace

CellMatcher::CellMatcher(GlyphShapes shapes, CharacterChoice choice)
    : shapes_(std::move(shapes)), choice_(choice) {
    // Beyond 256 sub-cells a cell's query would not fit the match's fixed buffer; the
    // answers are single bytes.
    const bool usable = shapes_.Complete() && shapes_.SubCells() <= 256 && shapes_.SingleBytes();
    const size_t count = usable ? shapes_.characters.size() : 0;
    const size_t cells = count > 0 ? shapes_.SubCells() : 0;
    dimensions_ = cells + 1;

    // The map: blur and tone, then the turn onto the principal axes of the glyphs' points
    // (their spread about their mean). Both are linear, so they are one matrix, and a glyph's
    // point is its own shape mapped exactly as a cell's query is.
    std::vector<float> meanInk(count);
    for (size_t i = 0; i < count; ++i) {
        meanInk[i] = shapes_.MeanInk(i);
        maxInk_ = std::max(maxInk_, meanInk[i]);
    }
    if (count > 0) {
        const size_t n = dimensions_;
        const std::vector<double> blur = BlurAndTone(shapes_.subColumns, shapes_.subRows);
        std::vector<double> points(count * n, 0.0);
        std::vector<double> mean(n, 0.0);
        for (size_t i = 0; i < count; ++i) {
            const auto shape = shapes_.Of(i);
            for (size_t d = 0; d < n; ++d) {
                double v = 0;
                for (size_t k = 0; k < cells; ++k) v += blur[d * cells + k] * shape[k];
                points[i * n + d] = v;
                mean[d] += v / static_cast<double>(count);
            }
        }
        std::vector<double> spread(n * n, 0.0);
        for (size_t i = 0; i < count; ++i) {
            for (size_t a = 0; a < n; ++a) {
                for (size_t b = 0; b < n; ++b) {
                    spread[a * n + b] +=
                        (points[i * n + a] - mean[a]) * (points[i * n + b] - mean[b]);
                }
            }
        }
        const std::vector<double> axes = PrincipalAxes(std::move(spread), n);
        map_.assign(cells * n, 0.0f);
        for (size_t k = 0; k < cells; ++k) {
            for (size_t r = 0; r < n; ++r) {
                double v = 0;
                for (size_t d = 0; d < n; ++d) v += axes[r * n + d] * blur[d * cells + k];
                map_[k * n + r] = static_cast<float>(v);
            }
        }
    }
    mapped_.assign(count * dimensions_, 0.0f);
    for (size_t i = 0; i < count; ++i) Map(shapes_.Of(i), mapped_.data() + i * dimensions_);
    // The lookup table. Along each of the first two axes the glyphs' span is cut into equal
    // boxes; a box's bound for a glyph is the least the two axes can add to the distance of
    // any query inside the box (nothing if the glyph lies inside it along an axis). The
    // bounds are formed as the distance forms its first two terms, so in floats too a bound
    // never exceeds a distance it bounds.
    if (count > 0) {
        for (size_t axis = 0; axis < 2; ++axis) {
            float low = INFINITY;
            float high = -INFINITY;
            for (size_t i = 0; i < count; ++i) {
                low = std::min(low, mapped_[i * dimensions_ + axis]);
                high = std::max(high, mapped_[i * dimensions_ + axis]);
            }
            auto& edges = edges_[axis];
            edges.front() = -INFINITY;
            edges.back() = INFINITY;
            for (size_t k = 1; k < kBoxesPerAxis; ++k) {
                edges[k] = low + (high - low) * static_cast<float>(k) / kBoxesPerAxis;
            }
        }
        table_.resize(kBoxesPerAxis * kBoxesPerAxis * count);
        std::vector<float> nearness(count);
        for (size_t b0 = 0; b0 < kBoxesPerAxis; ++b0) {
            for (size_t b1 = 0; b1 < kBoxesPerAxis; ++b1) {
                const std::array<size_t, 2> box{b0, b1};
                Entry* list = table_.data() + (b0 * kBoxesPerAxis + b1) * count;
                for (size_t i = 0; i < count; ++i) {
                    float bound = 0;
                    float near = 0;
                    for (size_t axis = 0; axis < 2; ++axis) {
                        const float g = mapped_[i * dimensions_ + axis];
                        const float from = edges_[axis][box[axis]];
                        const float to = edges_[axis][box[axis] + 1];
                        float gap = 0;
                        if (g < from) gap = from - g;
                        if (g > to) gap = g - to;
                        bound += gap * gap;
                        // How far the glyph is from the box's middle (or its one finite
                        // edge): glyphs near it are tried first and set a low best early.
                        const float middle = std::isinf(from) ? to
                                             : std::isinf(to) ? from
                                                              : (from + to) / 2;
                        near += (g - middle) * (g - middle);
                    }
                    list[i] = Entry{bound, static_cast<int32_t>(i)};
                    nearness[i] = near;
                }
                std::sort(list, list + count, [&](const Entry& a, const Entry& b) {
                    if (a.bound != b.bound) return a.bound < b.bound;
                    const auto ia = static_cast<size_t>(a.glyph);
                    const auto ib = static_cast<size_t>(b.glyph);
                    return nearness[ia] != nearness[ib] ? nearness[ia] < nearness[ib] : ia < ib;
                });
            }
        }
    }

    // The tone table: for each step of mean ink the character nearest to it; since the
    // nearest of a fixed set of numbers never goes back as the target grows, darker cells
    // never get lighter characters.
    for (size_t step = 0; step <= kToneSteps && count > 0; ++step) {
        const float target = static_cast<float>(step) / kToneSteps;
        size_t best = 0;
        for (size_t i = 1; i < count; ++i) {
            if (std::fabs(meanInk[i] - target) < std::fabs(meanInk[best] - target)) best = i;
        }
        toneTable_[step] = shapes_.characters[best].front();
    }
}

void CellMatcher::Map(std::span<const float> ink, float* out) const {
    const size_t n = dimensions_;
    const size_t cells = n - 1;
    std::fill(out, out + n, 0.0f);
    for (size_t k = 0; k < cells; ++k) {
        const float v = ink[k];
        const float* column = map_.data() + k * n;
        for (size_t d = 0; d < n; ++d) out[d] += column[d] * v;
    }
}

float CellMatcher::Distance(const float* query, size_t i, size_t from, float sum,
                            float limit) const {
    const float* point = mapped_.data() + i * dimensions_;
    float distance = sum;
    // The first axes carry most of the spread: a glyph far from the query is usually past the
    // limit after a few terms. The sum runs in the same order however early it stops, so a
    // whole distance is the same number wherever it is computed.
    constexpr size_t kStep = 4;
    size_t d = from;
    while (d < dimensions_) {
        const size_t end = std::min(dimensions_, d + kStep);
        for (; d < end; ++d) {
            const float diff = query[d] - point[d];
            distance += diff * diff;
        }
        if (distance > limit) return distance;
    }
    return distance;
}

size_t CellMatcher::Box(size_t axis, float coordinate) const {
    // The box whose edges hold the coordinate: edges[b] <= coordinate < edges[b + 1].
    const auto& edges = edges_[axis];
    const auto* at = std::upper_bound(edges.begin() + 1, edges.end() - 1, coordinate);
    return static_cast<size_t>(at - (edges.begin() + 1));
}

size_t CellMatcher::NearestShape(std::span<const float> ink) const {
    const size_t count = CharacterCount();
    if (count == 0 || ink.size() < dimensions_ - 1) return 0;
    // The sub-cell grid is small (eighteen by default); a fixed buffer keeps the match free of
    // allocation.
    std::array<float, kMaxDimensions> query;
    if (dimensions_ > kMaxDimensions) return NearestShapeByScan(ink);
    Map(ink, query.data());
    const Entry* list =
        table_.data() + (Box(0, query[0]) * kBoxesPerAxis + Box(1, query[1])) * count;
    size_t best = 0;
    float bestDistance = INFINITY;
    for (size_t n = 0; n < count; ++n) {
        // The list runs by rising bound: from the first glyph whose bound is past the best so
        // far, none can win or tie.
        if (list[n].bound > bestDistance) break;
        const auto i = static_cast<size_t>(list[n].glyph);
        const float distance = Distance(query.data(), i, 0, 0.0f, bestDistance);
        // Ties go to the earlier character of the set.
        if (distance < bestDistance || (distance == bestDistance && i < best)) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

size_t CellMatcher::NearestShapeByScan(std::span<const float> ink) const {
    std::array<float, kMaxDimensions> query{};
    if (CharacterCount() == 0 || ink.size() < dimensions_ - 1 || dimensions_ > kMaxDimensions) {
        return 0;
    }
    Map(ink, query.data());
    size_t best = 0;
    float bestDistance = INFINITY;
    for (size_t i = 0; i < CharacterCount(); ++i) {
        const float distance = Distance(query.data(), i, 0, 0.0f, INFINITY);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

char CellMatcher::MatchTone(float meanInk) const {
    const float clamped = std::clamp(meanInk, 0.0f, 1.0f);
    return toneTable_[static_cast<size_t>(std::lround(clamped * kToneSteps))];
}

char CellMatcher::Match(std::span<const float> ink) const {
    if (mapped_.empty()) return ' ';
    if (choice_ == CharacterChoice::kTone) {
        float sum = 0;
        for (float v : ink) sum += v;
        return MatchTone(ink.empty() ? 0.0f : sum / static_cast<float>(ink.size()));
    }
    return shapes_.characters[NearestShape(ink)].front();
}

}  // namespace glyphcast
