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

}  // namespace

CellMatcher::CellMatcher(GlyphShapes shapes, CharacterChoice choice)
    : shapes_(std::move(shapes)), choice_(choice) {
    // Beyond 256 sub-cells a cell's query would not fit the match's fixed buffer; the
    // answers are single bytes.
    const bool usable = shapes_.Complete() && shapes_.SubCells() <= 256 && shapes_.SingleBytes();
    const size_t count = usable ? shapes_.characters.size() : 0;
    const int32_t columns = shapes_.subColumns;
    const int32_t rows = shapes_.subRows;
    const size_t cells = count > 0 ? shapes_.SubCells() : 0;
    for (int32_t y = 0; y < rows && cells > 0; ++y) {
        for (int32_t x = 0; x < columns; ++x) {
            neighbourStart_.push_back(static_cast<int32_t>(neighbours_.size()));
            for (int32_t ny = std::max(0, y - 1); ny <= std::min(rows - 1, y + 1); ++ny) {
                for (int32_t nx = std::max(0, x - 1); nx <= std::min(columns - 1, x + 1); ++nx) {
                    neighbours_.push_back(ny * columns + nx);
                }
            }
        }
    }
    neighbourStart_.push_back(static_cast<int32_t>(neighbours_.size()));

    dimensions_ = cells + 1;
    mapped_.assign(count * dimensions_, 0.0f);
    std::vector<float> meanInk(count);
    for (size_t i = 0; i < count; ++i) {
        Map(shapes_.Of(i), mapped_.data() + i * dimensions_);
        meanInk[i] = shapes_.MeanInk(i);
        maxInk_ = std::max(maxInk_, meanInk[i]);
    }
    std::vector<int32_t> points(count);
    std::iota(points.begin(), points.end(), 0);
    nodes_.reserve(count);
    root_ = Build(points, 0, count);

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
    const size_t cells = dimensions_ - 1;
    float sum = 0;
    for (size_t k = 0; k < cells; ++k) sum += ink[k];
    for (size_t k = 0; k < cells; ++k) {
        const auto from = static_cast<size_t>(neighbourStart_[k]);
        const auto to = static_cast<size_t>(neighbourStart_[k + 1]);
        float block = 0;
        for (size_t n = from; n < to; ++n) block += ink[static_cast<size_t>(neighbours_[n])];
        block /= static_cast<float>(to - from);
        out[k] = (1.0f - kBlurShare) * ink[k] + kBlurShare * block;
    }
    // The mean ink with weight w counts as w x cells copies of it would.
    out[cells] = std::sqrt(kToneWeight * static_cast<float>(cells)) * sum /
                 static_cast<float>(std::max<size_t>(cells, 1));
}

int32_t CellMatcher::Build(std::vector<int32_t>& points, size_t begin, size_t end) {
    if (begin >= end) return -1;
    // Split on the axis along which the points spread most, at the median.
    int32_t axis = 0;
    float widest = -1;
    for (size_t d = 0; d < dimensions_; ++d) {
        float low = mapped_[static_cast<size_t>(points[begin]) * dimensions_ + d];
        float high = low;
        for (size_t i = begin; i < end; ++i) {
            const float v = mapped_[static_cast<size_t>(points[i]) * dimensions_ + d];
            low = std::min(low, v);
            high = std::max(high, v);
        }
        if (high - low > widest) {
            widest = high - low;
            axis = static_cast<int32_t>(d);
        }
    }
    const size_t middle = begin + (end - begin) / 2;
    const auto at = [&](int32_t p) {
        return mapped_[static_cast<size_t>(p) * dimensions_ + static_cast<size_t>(axis)];
    };
    std::nth_element(points.begin() + static_cast<std::ptrdiff_t>(begin),
                     points.begin() + static_cast<std::ptrdiff_t>(middle),
                     points.begin() + static_cast<std::ptrdiff_t>(end),
                     [&](int32_t a, int32_t b) { return at(a) < at(b); });
    const auto index = static_cast<int32_t>(nodes_.size());
    nodes_.push_back(Node{points[middle], axis, -1, -1});
    const int32_t left = Build(points, begin, middle);
    const int32_t right = Build(points, middle + 1, end);
    nodes_[static_cast<size_t>(index)].left = left;
    nodes_[static_cast<size_t>(index)].right = right;
    return index;
}

void CellMatcher::Search(int32_t node, const float* query, int32_t& best,
                         float& bestDistance) const {
    if (node < 0) return;
    const Node& n = nodes_[static_cast<size_t>(node)];
    const float* point = mapped_.data() + static_cast<size_t>(n.point) * dimensions_;
    float distance = 0;
    for (size_t d = 0; d < dimensions_; ++d) {
        const float diff = query[d] - point[d];
        distance += diff * diff;
    }
    // Ties go to the earlier character of the set, whatever order the tree visits them in.
    if (distance < bestDistance || (distance == bestDistance && n.point < best)) {
        bestDistance = distance;
        best = n.point;
    }
    const float offset = query[n.axis] - point[n.axis];
    const int32_t nearSide = offset < 0 ? n.left : n.right;
    const int32_t farSide = offset < 0 ? n.right : n.left;
    Search(nearSide, query, best, bestDistance);
    if (offset * offset <= bestDistance) Search(farSide, query, best, bestDistance);
}

size_t CellMatcher::NearestShape(std::span<const float> ink) const {
    if (root_ < 0 || ink.size() < dimensions_ - 1) return 0;
    // The sub-cell grid is small (eight by default); a fixed buffer keeps the match free of
    // allocation.
    constexpr size_t kMaxDimensions = 257;
    std::array<float, kMaxDimensions> query{};
    if (dimensions_ > kMaxDimensions) return 0;
    Map(ink, query.data());
    int32_t best = -1;
    float bestDistance = INFINITY;
    Search(root_, query.data(), best, bestDistance);
    return best < 0 ? 0 : static_cast<size_t>(best);
}

size_t CellMatcher::NearestShapeByScan(std::span<const float> ink) const {
    constexpr size_t kMaxDimensions = 257;
    std::array<float, kMaxDimensions> query{};
    if (root_ < 0 || ink.size() < dimensions_ - 1 || dimensions_ > kMaxDimensions) return 0;
    Map(ink, query.data());
    size_t best = 0;
    float bestDistance = INFINITY;
    for (size_t i = 0; i < mapped_.size() / dimensions_; ++i) {
        float distance = 0;
        for (size_t d = 0; d < dimensions_; ++d) {
            const float diff = query[d] - mapped_[i * dimensions_ + d];
            distance += diff * diff;
        }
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
