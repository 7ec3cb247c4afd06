/*
 * Searches for the text with the highest half-cell likeness by changing one character at a time.
 * Start or Resynchronise computes every plane from the cells: text light, its blur, its grey, the
 * SSIM window sums, the map and its total. Evaluate then works out what one change does to the
 * small area it reaches, leaving the result in scratch members, and Put adds that result to the
 * planes. Sweep drives both, and can first narrow the candidates with Ranked, which reads the
 * gradient that UpdateGradient keeps in step with the planes. Start must come before any other
 * call that reads the cells.
 */
#include "bench/likeness_search.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

namespace glyphcast::bench {
namespace {

// This sigma and the two constants below must equal what Ssim uses for a range of 255; otherwise
// the tracked total and FreshLikeness would part.
constexpr double kWindowSigma = 1.5;
constexpr double kC1 = (0.01 * 255) * (0.01 * 255);
constexpr double kC2 = (0.03 * 255) * (0.03 * 255);
constexpr char kFirst = ' ';
constexpr char kLast = '~';
// The codes 32 to 126 make 126 - 32 + 1 = 95 candidates.
constexpr int kCharacters = kLast - kFirst + 1;
// Gains below this are rounding, not likeness.
constexpr double kLeastGain = 1e-9;

// The SSIM of one pixel from the window sums, as Ssim computes it.
double SsimAt(double ma, double maa, double mb, double mbb, double mab) {
    const double va = maa - ma * ma;
    const double vb = mbb - mb * mb;
    const double cov = mab - ma * mb;
    return ((2 * ma * mb + kC1) * (2 * cov + kC2)) / ((ma * ma + mb * mb + kC1) * (va + vb + kC2));
}

}  // namespace

// The source side (a_, ma_, maa_) does not depend on the text, so it is computed once here. The
// radii, 12 for the cell blur and 5 for the window, are read from the kernels, so the class must
// declare the kernels first: members are initialised in order of declaration.
LikenessSearch::LikenessSearch(const Plane& sourceLinear, int columns, int rows, TextFace& face)
    : columns_(columns),
      rows_(rows),
      width_(columns * kCellWidth),
      height_(rows * kCellHeight),
      face_(face),
      sourceLinear_(sourceLinear),
      cellKernel_(GaussianKernel(kHalfCellSigma)),
      windowKernel_(GaussianKernel(kWindowSigma)),
      cellRadius_(static_cast<int>(cellKernel_.size() / 2)),
      windowRadius_(static_cast<int>(windowKernel_.size() / 2)) {
    a_ = ToSrgbPlane(Blur(sourceLinear_, width_, height_, kHalfCellSigma));
    Plane aa(a_.size());
    for (size_t i = 0; i < a_.size(); ++i) aa[i] = a_[i] * a_[i];
    ma_ = Blur(a_, width_, height_, kWindowSigma);
    maa_ = Blur(aa, width_, height_, kWindowSigma);
}

// Expects columns x rows characters, row by row. Those outside the candidate range become blanks,
// so every cell holds a character the search can itself propose. All cells are marked dirty, so
// the first Sweep tries each of them.
void LikenessSearch::Start(const std::vector<char>& cells) {
    cells_ = cells;
    for (char& ch : cells_) {
        if (ch < kFirst || ch > kLast) ch = ' ';
    }
    dirty_.assign(cells_.size(), 1);
    Rebuild();
}

// Put adds differences to the planes and the total, and rounding builds up with them; computing
// everything again from the cells removes it.
void LikenessSearch::Resynchronise() {
    Rebuild();
}

// Each plane is derived from the one before it, so the order matters. The gradient planes get
// their size here, because UpdateGradient writes into them by index, and it needs the finished
// window sums.
void LikenessSearch::Rebuild() {
    text_ = face_.Draw(cells_, columns_, rows_);
    blurred_ = Blur(text_, width_, height_, kHalfCellSigma);
    b_ = ToSrgbPlane(blurred_);
    Plane bb(b_.size()), ab(b_.size());
    for (size_t i = 0; i < b_.size(); ++i) {
        bb[i] = b_[i] * b_[i];
        ab[i] = a_[i] * b_[i];
    }
    mb_ = Blur(b_, width_, height_, kWindowSigma);
    mbb_ = Blur(bb, width_, height_, kWindowSigma);
    mab_ = Blur(ab, width_, height_, kWindowSigma);
    map_.resize(b_.size());
    total_ = 0;
    for (size_t i = 0; i < map_.size(); ++i) {
        map_[i] = SsimAt(ma_[i], maa_[i], mb_[i], mbb_[i], mab_[i]);
        total_ += map_[i];
    }
    for (Plane* plane : {&dMapDMb_, &dMapDMbb_, &dMapDMab_, &windowMb_, &windowMbb_, &windowMab_,
                         &gradientBlurred_, &gradientText_}) {
        plane->assign(map_.size(), 0.0);
    }
    UpdateGradient({0, 0, width_, height_});
}

// Goes through Draw and Likeness and reads none of the tracked planes, which makes it an
// independent check on TrackedLikeness and Gain.
double LikenessSearch::FreshLikeness() const {
    return Likeness(sourceLinear_, face_.Draw(cells_, columns_, rows_), width_, height_,
                    kHalfCellSigma);
}

// Rectangles are half open: row 1, column 2 covers x from 16 up to but not including 24, and y
// from 16 up to 32.
LikenessSearch::Rect LikenessSearch::CellRect(int row, int column) const {
    return {column * kCellWidth, row * kCellHeight, (column + 1) * kCellWidth,
            (row + 1) * kCellHeight};
}

// Clipped to the picture. An inner cell of 8 x 16 grown by 12 becomes 32 x 40, while the top left
// cell becomes 20 x 28.
LikenessSearch::Rect LikenessSearch::Grown(const Rect& r, int by) const {
    return {std::max(0, r.x0 - by), std::max(0, r.y0 - by), std::min(width_, r.x1 + by),
            std::min(height_, r.y1 + by)};
}

// Blurs data that is zero outside `in`, giving the same values as Blur over `out`. Inputs and
// results are packed to their own rectangles, not to the picture's width. The weights are worked
// out once and serve all the planes passed. Anything the blur spreads beyond `out` is dropped, so
// callers pass `in` grown by the kernel's radius.
void LikenessSearch::SparseBlur(const std::vector<double>& kernel, const Rect& in, int planes,
                                const double* const* data, const Rect& out, double* const* result) {
    const int radius = static_cast<int>(kernel.size() / 2);
    // The weight of each input column (row) in each output column (row), edges clamped as
    // Blur clamps them, held per input index over the band of outputs it reaches.
    auto weights = [&](int o0, int o1, int i0, int i1, int limit, std::vector<double>& w,
                       std::vector<std::pair<int, int>>& band) {
        const int ow = o1 - o0;
        w.assign(static_cast<size_t>(i1 - i0) * ow, 0.0);
        // The band starts out empty (lo above hi), so an input that reaches no output is skipped
        // by the loops below.
        band.assign(static_cast<size_t>(i1 - i0), {ow, 0});
        for (int o = o0; o < o1; ++o) {
            for (int k = -radius; k <= radius; ++k) {
                const int i = std::clamp(o + k, 0, limit - 1);
                if (i < i0 || i >= i1) continue;
                // Added, not assigned, because near an edge several offsets clamp to the same
                // input: with radius 12, output column 3 takes input column 0 for each k from -12
                // to -3, ten weights in all.
                w[static_cast<size_t>(i - i0) * ow + (o - o0)] += kernel[k + radius];
                auto& [lo, hi] = band[static_cast<size_t>(i - i0)];
                lo = std::min(lo, o - o0);
                hi = std::max(hi, o - o0 + 1);
            }
        }
    };
    weights(out.x0, out.x1, in.x0, in.x1, width_, colW_, colBand_);
    weights(out.y0, out.y1, in.y0, in.y1, height_, rowW_, rowBand_);
    const int iw = in.Width(), ih = in.Height(), ow = out.Width(), oh = out.Height();
    for (int plane = 0; plane < planes; ++plane) {
        // First pass: each input row is spread across the output columns. The second pass below
        // spreads those rows down the output rows.
        tmp_.assign(static_cast<size_t>(ih) * ow, 0.0);
        for (int y = 0; y < ih; ++y) {
            const double* src = data[plane] + static_cast<size_t>(y) * iw;
            double* dst = tmp_.data() + static_cast<size_t>(y) * ow;
            for (int i = 0; i < iw; ++i) {
                const auto [lo, hi] = colBand_[static_cast<size_t>(i)];
                const double* w = colW_.data() + static_cast<size_t>(i) * ow;
                const double v = src[i];
                for (int x = lo; x < hi; ++x) dst[x] += w[x] * v;
            }
        }
        double* res = result[plane];
        std::fill(res, res + static_cast<size_t>(ow) * oh, 0.0);
        for (int i = 0; i < ih; ++i) {
            const auto [lo, hi] = rowBand_[static_cast<size_t>(i)];
            const double* w = rowW_.data() + static_cast<size_t>(i) * oh;
            const double* src = tmp_.data() + static_cast<size_t>(i) * ow;
            for (int y = lo; y < hi; ++y) {
                const double wi = w[y];
                double* dst = res + static_cast<size_t>(y) * ow;
                for (int x = 0; x < ow; ++x) dst[x] += wi * src[x];
            }
        }
    }
}

// Returns the exact change of total_, up to rounding, if the cell took `ch`. The planes stay as
// they are; the rectangles and the d... and new... buffers keep the result for Put until the next
// call overwrites them. Blurred light changes within evalR1_, and the window sums and the map
// within the larger evalR2_.
double LikenessSearch::Evaluate(int row, int column, char ch) {
    const char old = cells_[static_cast<size_t>(row) * columns_ + column];
    const std::vector<double>& inkOld = face_.Ink(old);
    const std::vector<double>& inkNew = face_.Ink(ch);
    evalCell_ = CellRect(row, column);
    evalR1_ = Grown(evalCell_, cellRadius_);
    evalR2_ = Grown(evalR1_, windowRadius_);
    const Rect& r1 = evalR1_;
    const Rect& r2 = evalR2_;

    dText_.resize(kCellPixels);
    // Light is 1 - ink, so new light less old light is old ink less new ink: from 0.2 to 0.9 ink
    // is -0.7 light.
    for (int i = 0; i < kCellPixels; ++i) dText_[i] = inkOld[i] - inkNew[i];
    const size_t n1 = static_cast<size_t>(r1.Width()) * r1.Height();
    dBlurred_.resize(n1);
    const double* text[] = {dText_.data()};
    double* blurred[] = {dBlurred_.data()};
    SparseBlur(cellKernel_, evalCell_, 1, text, r1, blurred);

    newB_.resize(n1);
    dB_.resize(n1);
    dBB_.resize(n1);
    dAB_.resize(n1);
    for (int y = r1.y0; y < r1.y1; ++y) {
        for (int x = r1.x0; x < r1.x1; ++x) {
            const size_t p = static_cast<size_t>(y) * width_ + x;
            const size_t q = static_cast<size_t>(y - r1.y0) * r1.Width() + (x - r1.x0);
            // The blur is linear, so the change can simply be added to the blurred light. The sRGB
            // curve is not, so the grey is computed again from the new light.
            const double nb = 255.0 * ToSrgb(blurred_[p] + dBlurred_[q]);
            newB_[q] = nb;
            dB_[q] = nb - b_[p];
            // The window sums are linear in the grey, its square and its product with the source,
            // so the change of each is what gets blurred. Grey 100 to 110 against a source of 50
            // gives 10, 12100 - 10000 = 2100 and 50 * 10 = 500.
            dBB_[q] = nb * nb - b_[p] * b_[p];
            dAB_[q] = a_[p] * dB_[q];
        }
    }
    const size_t n2 = static_cast<size_t>(r2.Width()) * r2.Height();
    dMb_.resize(n2);
    dMbb_.resize(n2);
    dMab_.resize(n2);
    newMap_.resize(n2);
    const double* changes[] = {dB_.data(), dBB_.data(), dAB_.data()};
    double* sums[] = {dMb_.data(), dMbb_.data(), dMab_.data()};
    SparseBlur(windowKernel_, r1, 3, changes, r2, sums);
    double change = 0;
    for (int y = r2.y0; y < r2.y1; ++y) {
        for (int x = r2.x0; x < r2.x1; ++x) {
            const size_t p = static_cast<size_t>(y) * width_ + x;
            const size_t q = static_cast<size_t>(y - r2.y0) * r2.Width() + (x - r2.x0);
            newMap_[q] =
                SsimAt(ma_[p], maa_[p], mb_[p] + dMb_[q], mbb_[p] + dMbb_[q], mab_[p] + dMab_[q]);
            change += newMap_[q] - map_[p];
        }
    }
    return change;
}

// The gain is in the map's sum, not its mean; divide by the number of pixels to compare it with a
// likeness. The text is left unchanged.
double LikenessSearch::Gain(int row, int column, char ch) {
    if (ch < kFirst || ch > kLast) ch = ' ';
    if (cells_[static_cast<size_t>(row) * columns_ + column] == ch) return 0;
    return Evaluate(row, column, ch);
}

void LikenessSearch::Put(int row, int column, char ch) {
    if (ch < kFirst || ch > kLast) ch = ' ';
    char& cell = cells_[static_cast<size_t>(row) * columns_ + column];
    if (cell == ch) return;
    // Evaluate reads the old character from the cell, so it must run before the cell is
    // overwritten. It also fills the buffers that the loops below copy from, so no other Evaluate
    // may come between.
    total_ += Evaluate(row, column, ch);
    cell = ch;
    const std::vector<double>& ink = face_.Ink(ch);
    const Rect& c = evalCell_;
    for (int y = c.y0; y < c.y1; ++y) {
        for (int x = c.x0; x < c.x1; ++x) {
            text_[static_cast<size_t>(y) * width_ + x] =
                1.0 - ink[static_cast<size_t>(y - c.y0) * kCellWidth + (x - c.x0)];
        }
    }
    const Rect& r1 = evalR1_;
    for (int y = r1.y0; y < r1.y1; ++y) {
        for (int x = r1.x0; x < r1.x1; ++x) {
            const size_t p = static_cast<size_t>(y) * width_ + x;
            const size_t q = static_cast<size_t>(y - r1.y0) * r1.Width() + (x - r1.x0);
            blurred_[p] += dBlurred_[q];
            b_[p] = newB_[q];
        }
    }
    const Rect& r2 = evalR2_;
    for (int y = r2.y0; y < r2.y1; ++y) {
        for (int x = r2.x0; x < r2.x1; ++x) {
            const size_t p = static_cast<size_t>(y) * width_ + x;
            const size_t q = static_cast<size_t>(y - r2.y0) * r2.Width() + (x - r2.x0);
            mb_[p] += dMb_[q];
            mbb_[p] += dMbb_[q];
            mab_[p] += dMab_[q];
            map_[p] = newMap_[q];
        }
    }
    // The gradient is derived from the sums, the greys and the blurred light, so all of these must
    // be up to date by now.
    UpdateGradient(r2);
    MarkAround(row, column);
}

void LikenessSearch::MarkAround(int row, int column) {
    // A cell's choice reads the state a blur and a window away from it, and a change writes
    // as far: cells nearer than twice that can change each other's best character.
    const int reach = 2 * (cellRadius_ + windowRadius_);
    // With radii 12 and 5 the reach is 34 pixels, so dc is 1 + 34 / 8 = 5 and dr is 1 + 34 / 16 =
    // 3: up to 11 x 7 cells. The added 1 is there because neighbouring cells have no gap between
    // them. The changed cell is marked too.
    const int dc = 1 + reach / kCellWidth;
    const int dr = 1 + reach / kCellHeight;
    for (int r = std::max(0, row - dr); r <= std::min(rows_ - 1, row + dr); ++r) {
        for (int c = std::max(0, column - dc); c <= std::min(columns_ - 1, column + dc); ++c) {
            dirty_[static_cast<size_t>(r) * columns_ + c] = 1;
        }
    }
}

// Returns at most `count` characters, best first. The gradient holds for small changes of light
// and a character makes large ones, so the order is an estimate, and Sweep still evaluates each
// character exactly.
std::vector<char> LikenessSearch::Ranked(int row, int column, int count) {
    // The first-order change of the sum: the gradient with respect to the text's light,
    // times the change of light each character makes.
    const Rect cell = CellRect(row, column);
    const std::vector<double>& inkOld =
        face_.Ink(cells_[static_cast<size_t>(row) * columns_ + column]);
    std::vector<std::pair<double, char>> scored;
    scored.reserve(kCharacters);
    for (int i = 0; i < kCharacters; ++i) {
        const std::vector<double>& ink = face_.Ink(static_cast<char>(kFirst + i));
        double gain = 0;
        for (int y = 0; y < kCellHeight; ++y) {
            const double* h =
                gradientText_.data() + static_cast<size_t>(cell.y0 + y) * width_ + cell.x0;
            for (int x = 0; x < kCellWidth; ++x) {
                const size_t q = static_cast<size_t>(y) * kCellWidth + x;
                gain += h[x] * (inkOld[q] - ink[q]);
            }
        }
        // Negated so that the ascending sort puts the largest gain first; equal gains go by
        // character code. The current character scores zero and can take one of the places.
        scored.emplace_back(-gain, static_cast<char>(kFirst + i));
    }
    const int keep = std::min(count, kCharacters);
    std::partial_sort(scored.begin(), scored.begin() + keep, scored.end());
    std::vector<char> ranked;
    for (int i = 0; i < keep; ++i) ranked.push_back(scored[static_cast<size_t>(i)].second);
    return ranked;
}

// Blurs a plane of the whole picture but computes and writes just the `out` part of `result`,
// leaving the rest as it was. The pass along the rows also covers the rows up to one radius above
// and below `out`, which the second pass reads.
void LikenessSearch::BlurInto(const Plane& in, const std::vector<double>& kernel, const Rect& out,
                              Plane& result) {
    const int radius = static_cast<int>(kernel.size() / 2);
    const int ys0 = std::max(0, out.y0 - radius), ys1 = std::min(height_, out.y1 + radius);
    const int ow = out.Width();
    mid_.assign(static_cast<size_t>(ys1 - ys0) * ow, 0.0);
    for (int y = ys0; y < ys1; ++y) {
        const double* src = in.data() + static_cast<size_t>(y) * width_;
        double* dst = mid_.data() + static_cast<size_t>(y - ys0) * ow;
        for (int x = out.x0; x < out.x1; ++x) {
            double v = 0;
            for (int k = -radius; k <= radius; ++k) {
                v +=
                    kernel[static_cast<size_t>(k + radius)] * src[std::clamp(x + k, 0, width_ - 1)];
            }
            dst[x - out.x0] = v;
        }
    }
    for (int y = out.y0; y < out.y1; ++y) {
        double* dst = result.data() + static_cast<size_t>(y) * width_ + out.x0;
        std::fill(dst, dst + ow, 0.0);
        for (int k = -radius; k <= radius; ++k) {
            const double w = kernel[static_cast<size_t>(k + radius)];
            const double* src =
                mid_.data() + static_cast<size_t>(std::clamp(y + k, 0, height_ - 1) - ys0) * ow;
            for (int x = 0; x < ow; ++x) dst[x] += w * src[x];
        }
    }
}

void LikenessSearch::UpdateGradient(const Rect& changed) {
    // The map's derivatives by the window sums of the text, where those changed.
    for (int y = changed.y0; y < changed.y1; ++y) {
        for (int x = changed.x0; x < changed.x1; ++x) {
            const size_t p = static_cast<size_t>(y) * width_ + x;
            const double ma = ma_[p], mb = mb_[p];
            const double n1 = 2 * ma * mb + kC1;
            const double n2 = 2 * (mab_[p] - ma * mb) + kC2;
            const double d1 = ma * ma + mb * mb + kC1;
            const double d2 = maa_[p] - ma * ma + mbb_[p] - mb * mb + kC2;
            const double s = n1 * n2 / (d1 * d2);
            // Quotient rule on s = n1 * n2 / (d1 * d2). The mean mb appears in all four factors,
            // with slopes 2ma, -2ma, 2mb and -2mb; mbb is in d2 alone and mab in n2 alone.
            dMapDMb_[p] = 2 * ma * (n2 - n1) / (d1 * d2) - s * (2 * mb / d1 - 2 * mb / d2);
            dMapDMbb_[p] = -s / d2;
            dMapDMab_[p] = 2 * n1 / (d1 * d2);
        }
    }
    // By the text's sRGB grey (the window taken as its own transpose, as it is away from the
    // edges), then by its blurred light, then by its light before the blur.
    const Rect r3 = Grown(changed, windowRadius_);
    // A changed derivative affects every pixel whose window includes it, hence the growth by one
    // radius for each blur. Gradient values farther out than that stay valid and are kept.
    BlurInto(dMapDMb_, windowKernel_, r3, windowMb_);
    BlurInto(dMapDMbb_, windowKernel_, r3, windowMbb_);
    BlurInto(dMapDMab_, windowKernel_, r3, windowMab_);
    for (int y = r3.y0; y < r3.y1; ++y) {
        for (int x = r3.x0; x < r3.x1; ++x) {
            const size_t p = static_cast<size_t>(y) * width_ + x;
            // Chain rule: a pixel's grey b enters the sums as b, b * b and a * b, whose slopes are
            // 1, 2b and a.
            const double byGrey = windowMb_[p] + 2 * b_[p] * windowMbb_[p] + a_[p] * windowMab_[p];
            const double light = std::clamp(blurred_[p], 0.0, 1.0);
            const double slope = light <= 0.0031308
                                     ? 12.92
                                     : 1.055 / 2.4 * std::pow(std::max(light, 1e-12), 1 / 2.4 - 1);
            // Slope of 255 * ToSrgb: about 112 grey steps per unit of light at white, and about
            // 3295 near black.
            gradientBlurred_[p] = byGrey * 255 * slope;
        }
    }
    BlurInto(gradientBlurred_, cellKernel_, Grown(r3, cellRadius_), gradientText_);
}

// Makes one pass and returns the number of cells changed. Zero means that no dirty cell had a
// better character among those tried, and no cell is left dirty.
int LikenessSearch::Sweep(int candidates) {
    std::vector<char> all;
    for (int i = 0; i < kCharacters; ++i) all.push_back(static_cast<char>(kFirst + i));
    int changed = 0;
    for (int row = 0; row < rows_; ++row) {
        for (int column = 0; column < columns_; ++column) {
            uint8_t& dirty = dirty_[static_cast<size_t>(row) * columns_ + column];
            if (!dirty) continue;
            // Cleared before the trials because Put marks this cell and its neighbours again.
            // Marked cells further on are tried in this same pass, earlier ones in the next.
            dirty = 0;
            const std::vector<char> tried =
                candidates >= kCharacters ? all : Ranked(row, column, candidates);
            const char current = cells_[static_cast<size_t>(row) * columns_ + column];
            double bestGain = kLeastGain;
            char best = current;
            for (char ch : tried) {
                if (ch == current) continue;
                const double gain = Evaluate(row, column, ch);
                // A strict comparison starting from kLeastGain: ties go to the character tried
                // first, and a change within rounding is not made, so cells do not flip back and
                // forth between equals.
                if (gain > bestGain) {
                    bestGain = gain;
                    best = ch;
                }
            }
            if (best != current) {
                // Put evaluates the winner again, since the buffers hold the result of the last
                // character tried.
                Put(row, column, best);
                ++changed;
            }
        }
    }
    return changed;
}

}  // namespace glyphcast::bench
