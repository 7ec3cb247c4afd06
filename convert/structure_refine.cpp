#include "convert/structure_refine.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <system_error>
#include <thread>

#include "base/processors.h"

namespace glyphcast {
namespace {

// A one-dimensional kernel from -radius to radius.
struct Kernel {
    int32_t radius = 0;
    std::vector<float> weights;

    float At(int32_t d) const {
        return std::abs(d) <= radius ? weights[static_cast<size_t>(d + radius)] : 0.0f;
    }
};

Kernel Gaussian(double sigma) {
    Kernel k;
    k.radius = std::max(1, static_cast<int32_t>(std::ceil(3.0 * sigma)));
    k.weights.resize(static_cast<size_t>(2 * k.radius + 1));
    double sum = 0;
    for (int32_t i = -k.radius; i <= k.radius; ++i) sum += std::exp(-0.5 * i * i / (sigma * sigma));
    for (int32_t i = -k.radius; i <= k.radius; ++i) {
        k.weights[static_cast<size_t>(i + k.radius)] =
            static_cast<float>(std::exp(-0.5 * i * i / (sigma * sigma)) / sum);
    }
    return k;
}

// The derivative of the Gaussian above, per sub-cell.
Kernel GaussianSlope(double sigma) {
    Kernel k = Gaussian(sigma);
    for (int32_t i = -k.radius; i <= k.radius; ++i) {
        k.weights[static_cast<size_t>(i + k.radius)] *= static_cast<float>(-i / (sigma * sigma));
    }
    return k;
}

// The three views the objective compares: the blurred tone and its two slopes, each a
// separable filter.
constexpr int kViews = 3;
// How many of the quick ranking's best candidates a cell tries exactly.
constexpr size_t kTries = 3;
// The sweep's rows of glyphs and of a span are padded to whole blocks of this many numbers, so
// that the loops over them vectorise without a remainder; the padding holds zeros.
constexpr size_t kBlock = 8;

constexpr size_t Blocked(size_t n) {
    return (n + kBlock - 1) / kBlock * kBlock;
}
struct Views {
    Kernel blurX, blurY, slopeX, slopeY;
    const Kernel& X(int view) const { return view == 1 ? slopeX : blurX; }
    const Kernel& Y(int view) const { return view == 2 ? slopeY : blurY; }
};

Views MakeViews(const GlyphShapes& shapes, double blurCells) {
    // Sub-cells are 1 / subColumns of a cell wide and 2 / subRows of a cell tall (a terminal's
    // cell is twice as tall as wide).
    const double sx = blurCells * shapes.subColumns;
    const double sy = blurCells * shapes.subRows / 2.0;
    return {Gaussian(sx), Gaussian(sy), GaussianSlope(sx), GaussianSlope(sy)};
}

// out = kx along one row of width values, with nothing outside the row: each sum runs over
// the kernel's taps in order, and the loops run along the whole row so that they vectorise.
void AlongRow(const float* row, int32_t width, const Kernel& kx, float* out) {
    const float* k = kx.weights.data() + kx.radius;
    std::fill(out, out + width, 0.0f);
    for (int32_t d = -kx.radius; d <= kx.radius; ++d) {
        const float w = k[d];
        const int32_t from = std::max(0, d);
        const int32_t to = std::min(width - 1, width - 1 + d);
        for (int32_t x = from; x <= to; ++x) out[x] += w * row[x - d];
    }
}

// Row y of the grid's ink minus the target.
void DifferenceRow(const GlyphShapes& shapes, const std::vector<float>& target, int32_t columns,
                   const std::vector<int32_t>& chosen, int32_t y, float* diff) {
    const int32_t sc = shapes.subColumns;
    const int32_t sr = shapes.subRows;
    const size_t line = static_cast<size_t>(y) * static_cast<size_t>(columns) * sc;
    const size_t offset = static_cast<size_t>(y % sr) * sc;
    for (int32_t cx = 0; cx < columns; ++cx) {
        const auto shape = shapes.Of(static_cast<size_t>(chosen[(y / sr) * columns + cx]));
        for (int32_t x = 0; x < sc; ++x) {
            const size_t p = static_cast<size_t>(cx * sc + x);
            diff[p] = shape[offset + static_cast<size_t>(x)] - target[line + p];
        }
    }
}

bool Fits(const GlyphShapes& shapes, const std::vector<float>& target, int32_t columns,
          int32_t rows, const StructureObjective& objective, const std::vector<int32_t>& chosen) {
    if (!shapes.Complete() || columns <= 0 || rows <= 0 || objective.blurCells <= 0) return false;
    const size_t cells = static_cast<size_t>(columns) * static_cast<size_t>(rows);
    if (chosen.size() != cells || target.size() != cells * shapes.SubCells()) return false;
    if (objective.slopeTarget != nullptr && objective.slopeTarget->size() != target.size()) {
        return false;
    }
    return std::all_of(chosen.begin(), chosen.end(), [&](int32_t g) {
        return g >= 0 && static_cast<size_t>(g) < shapes.characters.size();
    });
}

// Each view of the grid's ink against the wanted ink (its slopes scaled by the objective's
// gain), and how much a slope difference counts at each sub-cell: fully where the wanted
// picture is flat. The slope views of the target serve both, the row passes that views share
// are made once, and the row passes are kept only for the rows a column pass reads, so that
// no more planes are held than the four returned.
struct SeenPlanes {
    std::array<std::vector<float>, kViews> seen;
    std::vector<float> slopeWeight;
};

// Makes SeenPlanes row by row, top down, so that a sweep in row order can start on the first
// rows while the later ones are still being made. Everything it needs is set aside when it is
// constructed; making rows allocates nothing.
class SeenPlaneMaker {
  public:
    // Sets aside the planes themselves (resized to the target's size).
    static void Allocate(SeenPlanes& planes, size_t size) {
        for (auto& seen : planes.seen) seen.resize(size);
        planes.slopeWeight.resize(size);
    }

    // Makes rows of planes, allocated as above; several makers may fill different rows of
    // the same planes at once, each with rings of its own.
    SeenPlaneMaker(const GlyphShapes& shapes, const std::vector<float>& target, int32_t columns,
                   int32_t rows, const std::vector<int32_t>& chosen, const Views& views,
                   const StructureObjective& objective, SeenPlanes& planes)
        : shapes_(shapes),
          target_(target),
          chosen_(chosen),
          views_(views),
          objective_(objective),
          columns_(columns),
          width_(columns * shapes.subColumns),
          height_(rows * shapes.subRows),
          radius_(std::max(views.blurY.radius, views.slopeY.radius)),
          ring_(static_cast<size_t>(2 * radius_ + 1)),
          passes_(kPasses * ring_ * static_cast<size_t>(width_)),
          diff_(static_cast<size_t>(width_)),
          slopeRow_(static_cast<size_t>(width_)),
          gx_(static_cast<size_t>(width_)),
          gy_(static_cast<size_t>(width_)),
          planes_(planes) {}

    int32_t Height() const { return height_; }

    // Makes every row in order; after each, stores how many are made in `made`, if given.
    void MakeAll(std::atomic<int32_t>* made) {
        for (int32_t y = 0; y < height_; ++y) {
            MakeRow(y);
            if (made != nullptr) {
                made->store(y + 1, std::memory_order_release);
                made->notify_all();
            }
        }
    }

    // Makes the rows from .. to - 1 (of sub-cells) in order: the values are those MakeAll
    // gives them, as each row is formed from the same row passes in the same order.
    void MakeRows(int32_t from, int32_t to) {
        passRows_ = std::max(passRows_, std::max(0, from - radius_));
        for (int32_t y = from; y < to; ++y) MakeRow(y);
    }

  private:
    // Row passes, along blurX and slopeX, each in a ring of as many rows as a column pass
    // reads: of the slopes' target, of the grid's ink less it, and (blurred) of the grid's
    // ink less the tones' target.
    enum Pass { kBlurTarget, kSlopeTarget, kBlurDiff, kSlopeDiff, kBlurToneDiff, kPasses };

    float* PassRow(int pass, int32_t y) {
        return passes_.data() +
               (static_cast<size_t>(pass) * ring_ + static_cast<size_t>(y) % ring_) *
                   static_cast<size_t>(width_);
    }

    void MakePassRow(int32_t y) {
        const size_t line = static_cast<size_t>(y) * static_cast<size_t>(width_);
        const float* wanted = target_.data() + line;
        // The slopes' target: given, or the tones' target times the gain.
        const float* sloped = wanted;
        if (objective_.slopeTarget != nullptr) {
            sloped = objective_.slopeTarget->data() + line;
        } else if (objective_.slopeGain != 1.0f) {
            for (int32_t x = 0; x < width_; ++x) slopeRow_[x] = objective_.slopeGain * wanted[x];
            sloped = slopeRow_.data();
        }
        AlongRow(sloped, width_, views_.blurX, PassRow(kBlurTarget, y));
        AlongRow(sloped, width_, views_.slopeX, PassRow(kSlopeTarget, y));
        DifferenceRow(shapes_, target_, columns_, chosen_, y, diff_.data());
        AlongRow(diff_.data(), width_, views_.blurX, PassRow(kBlurToneDiff, y));
        if (sloped != wanted) {
            for (int32_t x = 0; x < width_; ++x) diff_[x] += wanted[x] - sloped[x];
        }
        AlongRow(diff_.data(), width_, views_.blurX, PassRow(kBlurDiff, y));
        AlongRow(diff_.data(), width_, views_.slopeX, PassRow(kSlopeDiff, y));
    }

    // out = ky along the column through row y of a pass, with nothing outside the plane.
    void Column(int pass, const Kernel& ky, int32_t y, float* out) {
        std::fill(out, out + width_, 0.0f);
        const int32_t from = std::max(-ky.radius, y - height_ + 1);
        const int32_t to = std::min(ky.radius, y);
        for (int32_t d = from; d <= to; ++d) {
            const float k = ky.At(d);
            const float* source = PassRow(pass, y - d);
            for (int32_t x = 0; x < width_; ++x) out[x] += k * source[x];
        }
    }

    void MakeRow(int32_t y) {
        for (; passRows_ < height_ && passRows_ <= y + radius_; ++passRows_) {
            MakePassRow(passRows_);
        }
        const auto w = static_cast<size_t>(width_);
        const size_t line = static_cast<size_t>(y) * w;
        // The slopes asked for.
        Column(kSlopeTarget, views_.blurY, y, gx_.data());
        Column(kBlurTarget, views_.slopeY, y, gy_.data());
        float* seen0 = planes_.seen[0].data() + line;
        float* seen1 = planes_.seen[1].data() + line;
        float* seen2 = planes_.seen[2].data() + line;
        Column(kBlurToneDiff, views_.blurY, y, seen0);
        Column(kSlopeDiff, views_.blurY, y, seen1);
        Column(kBlurDiff, views_.slopeY, y, seen2);
        const float floor = objective_.edgeFloor;
        float* weight = planes_.slopeWeight.data() + line;
        for (size_t x = 0; x < w; ++x) {
            weight[x] = floor / (floor + gx_[x] * gx_[x] + gy_[x] * gy_[x]);
        }
    }

    const GlyphShapes& shapes_;
    const std::vector<float>& target_;
    const std::vector<int32_t>& chosen_;
    const Views& views_;
    const StructureObjective& objective_;
    int32_t columns_;
    int32_t width_;
    int32_t height_;
    int32_t radius_;
    size_t ring_;
    std::vector<float> passes_;
    std::vector<float> diff_;
    std::vector<float> slopeRow_;
    std::vector<float> gx_;
    std::vector<float> gy_;
    int32_t passRows_ = 0;  // rows of the passes made so far
    SeenPlanes& planes_;
};

// Below this many sub-cells the views are made before the sweep on the same thread.
constexpr size_t kSubCellsPerHelper = 1 << 16;
// A large grid is swept in bands of at least this many rows of cells, and in no more bands
// than this: enough for the processors of a common machine to share.
constexpr int32_t kMinBandRows = 8;
constexpr int32_t kMaxBands = 8;

// Everything the sweep reads that does not change while it runs: the glyphs' tables for the
// quick ranking and the exact tries, and which cells keep their character. The grid's views,
// the characters and the stale marks are the caller's; Sweep changes them cell by cell.
class Sweeper {
  public:
    // Per-thread working space of one sweep.
    struct Scratch {
        std::vector<float> block, pulled, linear, cost, twice;
        std::array<std::vector<float>, kViews> change;
        std::vector<double> terms;
    };

    Sweeper(const GlyphShapes& shapes, const std::vector<float>& target, int32_t columns,
            int32_t rows, const StructureObjective& objective, const Views& views,
            SeenPlanes& planes, std::vector<int32_t>& chosen)
        : shapes_(shapes),
          objective_(objective),
          views_(views),
          planes_(planes),
          chosen_(chosen),
          columns_(columns),
          rows_(rows),
          sc_(shapes.subColumns),
          sr_(shapes.subRows),
          sub_(shapes.SubCells()),
          count_(shapes.characters.size()),
          width_(columns * sc_),
          height_(rows * sr_),
          rx_(views.blurX.radius),
          ry_(views.blurY.radius),
          spanX_(sc_ + 2 * rx_),
          spanY_(sr_ + 2 * ry_),
          area_(static_cast<size_t>(spanX_) * static_cast<size_t>(spanY_)),
          blockStride_(Blocked(static_cast<size_t>(spanX_))),
          blockedCount_(Blocked(count_)),
          reachX_((rx_ + sc_ - 1) / sc_),
          reachY_((ry_ + sr_ - 1) / sr_) {
        MakeQuickTables();
        MakePatterns();
        MarkKept(target);
        stale_.assign(static_cast<size_t>(columns) * static_cast<size_t>(rows), 1);
    }

    // Rows of cells between bands swept at once, so that no band reads or writes what
    // another writes meanwhile. A cell's change moves the views over its span, ry sub-cells
    // above and below the cell, and a cell reads the views over the same span; so a cell of
    // one band and a cell g rows of cells below it in the next touch no view in common when
    // g sr > sr - 1 + 2 ry, that is when the rows between them, g - 1, number at least
    // ceil(2 ry / sr). A change also marks the cells within reachY rows stale and a cell reads
    // its own mark: the marks of two bands stay apart when the rows between them number at
    // least 2 reachY, which is never fewer than ceil(2 ry / sr) (reachY = ceil(ry / sr)).
    int32_t BandGap() const { return 2 * reachY_; }
    int32_t Rows() const { return rows_; }

    Scratch MakeScratch() const {
        Scratch s;
        s.block.resize(blockStride_ * static_cast<size_t>(spanY_));
        s.pulled.resize(blockStride_);
        s.linear.resize(sub_);
        s.cost.resize(blockedCount_);
        s.twice.resize(sub_);
        for (auto& c : s.change) c.resize(area_);
        s.terms.resize(static_cast<size_t>(spanX_));
        return s;
    }

    // Sweeps the rows of cells from .. to - 1 in raster order, calling before(cy) ahead of
    // each row; answers whether any character changed.
    template <typename Before>
    bool SweepRows(int32_t from, int32_t to, Scratch& scratch, Before before) {
        bool changed = false;
        for (int32_t cy = from; cy < to; ++cy) {
            before(cy);
            for (int32_t cx = 0; cx < columns_; ++cx)
                changed = SweepCell(cx, cy, scratch) || changed;
        }
        return changed;
    }

  private:
    // For the quick ranking of candidates the weights are taken as constant over a cell: the
    // objective's change for a glyph g replacing g0 is then 2 l.(g - g0) + (g - g0)' M (g - g0),
    // with l the weighted views pulled back onto the cell's sub-cells and M the sum of each
    // view's kernel seen through itself. Per glyph and view: M g and g' M g.
    void MakeQuickTables() {
        const size_t sub = sub_;
        const int32_t sc = sc_;
        for (int view = 0; view < kViews; ++view) {
            const Kernel& kx = views_.X(view);
            const Kernel& ky = views_.Y(view);
            auto self = [](const Kernel& k, int32_t shift) {
                float v = 0;
                for (int32_t i = -k.radius; i <= k.radius; ++i) v += k.At(i) * k.At(i + shift);
                return v;
            };
            std::vector<float> m(sub * sub);
            for (size_t i = 0; i < sub; ++i) {
                for (size_t j = 0; j < sub; ++j) {
                    const auto dx = static_cast<int32_t>(i % sc) - static_cast<int32_t>(j % sc);
                    const auto dy = static_cast<int32_t>(i / sc) - static_cast<int32_t>(j / sc);
                    m[i * sub + j] = self(kx, dx) * self(ky, dy);
                }
            }
            mg_[view].resize(count_ * sub);
            gmg_[view].assign(blockedCount_, 0.0f);
            for (size_t g = 0; g < count_; ++g) {
                const auto shape = shapes_.Of(g);
                float quad = 0;
                for (size_t i = 0; i < sub; ++i) {
                    float v = 0;
                    for (size_t j = 0; j < sub; ++j) v += m[i * sub + j] * shape[j];
                    mg_[view][g * sub + i] = v;
                    quad += shape[i] * v;
                }
                gmg_[view][g] = quad;
            }
        }
        across_.assign(sub * blockedCount_, 0.0f);
        for (size_t g = 0; g < count_; ++g) {
            for (size_t k = 0; k < sub; ++k) across_[k * blockedCount_ + g] = shapes_.Of(g)[k];
        }
    }

    // Each glyph's ink as each view sees it, over the span of sub-cells a cell's ink reaches:
    // a change of character moves the views by the difference of two of these.
    void MakePatterns() {
        const int32_t sc = sc_;
        const int32_t sr = sr_;
        const int32_t rx = rx_;
        const int32_t ry = ry_;
        const int32_t spanX = spanX_;
        const int32_t spanY = spanY_;
        std::vector<float> partial(static_cast<size_t>(sr) * spanX);
        for (int view = 0; view < kViews; ++view) {
            const float* kx = views_.X(view).weights.data() + rx;
            const float* ky = views_.Y(view).weights.data();
            std::vector<float>& pattern = patterns_[static_cast<size_t>(view)];
            pattern.assign(count_ * area_, 0.0f);
            for (size_t g = 0; g < count_; ++g) {
                const auto shape = shapes_.Of(g);
                for (int32_t y = 0; y < sr; ++y) {
                    for (int32_t i = 0; i < spanX; ++i) {
                        float v = 0;
                        const int32_t xFrom = std::max(0, i - 2 * rx);
                        const int32_t xTo = std::min(sc - 1, i);
                        for (int32_t x = xFrom; x <= xTo; ++x) {
                            v += kx[i - rx - x] * shape[static_cast<size_t>(y * sc + x)];
                        }
                        partial[static_cast<size_t>(y) * spanX + i] = v;
                    }
                }
                float* seenOf = pattern.data() + g * area_;
                for (int32_t j = 0; j < spanY; ++j) {
                    const int32_t yFrom = std::max(0, j - 2 * ry);
                    const int32_t yTo = std::min(sr - 1, j);
                    for (int32_t y = yFrom; y <= yTo; ++y) {
                        for (int32_t i = 0; i < spanX; ++i) {
                            seenOf[static_cast<size_t>(j) * spanX + i] +=
                                ky[j - y] * partial[static_cast<size_t>(y) * spanX + i];
                        }
                    }
                }
            }
        }
    }

    // Cells that want no ink at all, and cells whose every neighbour is such paper: both keep
    // their first choice. Paper stays paper; a mark standing alone on paper has nothing to
    // blend into, and reads as its own shape ('|' for a short upright stroke) rather than as
    // whichever denser character moves the blurred slopes a little closer.
    void MarkKept(const std::vector<float>& target) {
        const int32_t columns = columns_;
        const int32_t rows = rows_;
        const size_t cells = static_cast<size_t>(columns) * static_cast<size_t>(rows);
        std::vector<uint8_t> paper(cells, 1);
        for (int32_t y = 0; y < height_; ++y) {
            for (int32_t x = 0; x < width_; ++x) {
                if (target[static_cast<size_t>(y) * width_ + x] > 0.0f) {
                    paper[static_cast<size_t>(y / sr_) * columns + x / sc_] = 0;
                }
            }
        }
        keep_ = paper;
        for (int32_t cy = 0; cy < rows; ++cy) {
            for (int32_t cx = 0; cx < columns; ++cx) {
                bool alone = true;
                for (int32_t ny = std::max(0, cy - 1); ny <= std::min(rows - 1, cy + 1); ++ny) {
                    for (int32_t nx = std::max(0, cx - 1); nx <= std::min(columns - 1, cx + 1);
                         ++nx) {
                        const bool self = nx == cx && ny == cy;
                        alone =
                            alone && (self || paper[static_cast<size_t>(ny) * columns + nx] != 0);
                    }
                }
                if (alone) keep_[static_cast<size_t>(cy) * columns + cx] = 1;
            }
        }
    }

    // Looks at one cell again if it is stale; answers whether its character changed.
    bool SweepCell(int32_t cx, int32_t cy, Scratch& s) {
        const size_t cell = static_cast<size_t>(cy) * columns_ + cx;
        if (stale_[cell] == 0) return false;
        stale_[cell] = 0;
        if (keep_[cell] != 0) return false;
        const int32_t sc = sc_;
        const int32_t sr = sr_;
        const size_t sub = sub_;
        const size_t count = count_;
        const int32_t width = width_;
        const int32_t rx = rx_;
        const int32_t ry = ry_;
        const int32_t spanX = spanX_;
        const size_t area = area_;
        const size_t stride = blockStride_;
        const int32_t y0 = cy * sr;
        const int32_t x0 = cx * sc;
        // The rows and columns of the span inside the plane.
        const int32_t jFrom = std::max(0, ry - y0);
        const int32_t jTo = std::min(spanY_ - 1, height_ - 1 - (y0 - ry));
        const int32_t iFrom = std::max(0, rx - x0);
        const int32_t iTo = std::min(spanX - 1, width - 1 - (x0 - rx));
        std::array<std::vector<float>, kViews>& seen = planes_.seen;
        const std::vector<float>& slopeWeight = planes_.slopeWeight;
        const float toneWeight = objective_.toneWeight;
        float meanWeight = 0;
        for (int32_t y = 0; y < sr; ++y) {
            for (int32_t x = 0; x < sc; ++x) {
                meanWeight += slopeWeight[static_cast<size_t>(y0 + y) * width + x0 + x];
            }
        }
        meanWeight /= static_cast<float>(sub);
        const auto now = static_cast<size_t>(chosen_[cell]);

        // l: each weighted view pulled back through its own filter onto the cell, down the
        // columns of the span first and then along the cell's rows.
        std::fill(s.linear.begin(), s.linear.end(), 0.0f);
        for (int view = 0; view < kViews; ++view) {
            const float* kx = views_.X(view).weights.data() + rx;
            const float* ky = views_.Y(view).weights.data() + ry;
            const float* field = seen[static_cast<size_t>(view)].data();
            // The span's weighted values; nothing outside the plane.
            std::fill(s.block.begin(), s.block.end(), 0.0f);
            for (int32_t j = jFrom; j <= jTo; ++j) {
                // Where the span's row starts (before the plane's edge on the left).
                const ptrdiff_t base = static_cast<ptrdiff_t>(y0 - ry + j) * width + x0 - rx;
                float* out = s.block.data() + static_cast<size_t>(j) * stride;
                if (view == 0) {
                    for (int32_t i = iFrom; i <= iTo; ++i) out[i] = toneWeight * field[base + i];
                } else {
                    const float* w = slopeWeight.data();
                    for (int32_t i = iFrom; i <= iTo; ++i) out[i] = w[base + i] * field[base + i];
                }
            }
            for (int32_t y = 0; y < sr; ++y) {
                float* down = s.pulled.data();
                // A block of columns at a time, summed down the kernel's taps in order.
                for (size_t i = 0; i < stride; i += kBlock) {
                    std::array<float, kBlock> sum{};
                    const float* source = s.block.data() + static_cast<size_t>(y) * stride + i;
                    for (int32_t d = -ry; d <= ry; ++d, source += stride) {
                        const float k = ky[d];
                        for (size_t b = 0; b < kBlock; ++b) sum[b] += k * source[b];
                    }
                    std::copy(sum.begin(), sum.end(), down + i);
                }
                for (int32_t x = 0; x < sc; ++x) {
                    const float* r = down + x + rx;
                    float v = 0;
                    for (int32_t d = -rx; d <= rx; ++d) v += kx[d] * r[d];
                    s.linear[static_cast<size_t>(y * sc + x)] += v;
                }
            }
        }
        // cost(g) = 2 (l - M g0).g + g' M g, with each view's M weighted.
        const float viewWeight[kViews] = {toneWeight, meanWeight, meanWeight};
        float* cost = s.cost.data();
        const size_t blocked = blockedCount_;
        float* twice = s.twice.data();
        for (size_t k = 0; k < sub; ++k) {
            float toward = s.linear[k];
            for (int view = 0; view < kViews; ++view) {
                toward -= viewWeight[view] * mg_[view][now * sub + k];
            }
            twice[k] = 2.0f * toward;
        }
        // A block of glyphs at a time: the quadratic term, then the sub-cells' terms in order.
        for (size_t g = 0; g < blocked; g += kBlock) {
            std::array<float, kBlock> sum;
            for (size_t b = 0; b < kBlock; ++b) {
                float quad = 0;
                for (int view = 0; view < kViews; ++view) {
                    quad += viewWeight[view] * gmg_[view][g + b];
                }
                sum[b] = quad;
            }
            const float* row = across_.data() + g;
            for (size_t k = 0; k < sub; ++k, row += blocked) {
                const float t = twice[k];
                for (size_t b = 0; b < kBlock; ++b) sum[b] += t * row[b];
            }
            std::copy(sum.begin(), sum.end(), cost + g);
        }
        // The exact change of the objective for a candidate, with the weights as they are;
        // leaves the views' change in s.change.
        auto ExactChange = [&](size_t candidate) {
            double exact = 0;
            for (int view = 0; view < kViews; ++view) {
                const float* into = patterns_[static_cast<size_t>(view)].data();
                const float* to = into + candidate * area;
                const float* from = into + now * area;
                float* moved = s.change[static_cast<size_t>(view)].data();
                for (size_t q = 0; q < area; ++q) moved[q] = to[q] - from[q];
                const float* field = seen[static_cast<size_t>(view)].data();
                for (int32_t j = jFrom; j <= jTo; ++j) {
                    const ptrdiff_t at = static_cast<ptrdiff_t>(y0 - ry + j) * width + x0 - rx;
                    const float* line = moved + static_cast<size_t>(j) * spanX;
                    double* terms = s.terms.data();
                    if (view == 0) {
                        const auto w = static_cast<double>(toneWeight);
                        for (int32_t i = iFrom; i <= iTo; ++i) {
                            const float v = line[i];
                            terms[i] = w * v * (2.0f * field[at + i] + v);
                        }
                    } else {
                        const float* weight = slopeWeight.data();
                        for (int32_t i = iFrom; i <= iTo; ++i) {
                            const float v = line[i];
                            terms[i] = static_cast<double>(weight[at + i]) * v *
                                       (2.0f * field[at + i] + v);
                        }
                    }
                    for (int32_t i = iFrom; i <= iTo; ++i) exact += terms[i];
                }
            }
            return exact;
        };
        // The few best by the quick ranking, in order; the first whose exact change lowers
        // the objective is taken (the quick ranking takes the weights as flat over the cell,
        // which misleads it beside steep edges).
        std::array<size_t, kTries> tries;
        tries.fill(now);
        std::array<float, kTries> triedCost;
        triedCost.fill(cost[now] - objective_.settle);
        for (size_t g = 0; g < count; ++g) {
            if (cost[g] >= triedCost[kTries - 1]) continue;
            size_t at = kTries - 1;
            while (at > 0 && cost[g] < triedCost[at - 1]) {
                tries[at] = tries[at - 1];
                triedCost[at] = triedCost[at - 1];
                --at;
            }
            tries[at] = g;
            triedCost[at] = cost[g];
        }
        size_t best = now;
        for (size_t t = 0; t < kTries && tries[t] != now && best == now; ++t) {
            if (ExactChange(tries[t]) < -static_cast<double>(objective_.settle)) best = tries[t];
        }
        if (best == now) return false;
        chosen_[cell] = static_cast<int32_t>(best);
        for (int view = 0; view < kViews; ++view) {
            float* field = seen[static_cast<size_t>(view)].data();
            const float* moved = s.change[static_cast<size_t>(view)].data();
            for (int32_t j = jFrom; j <= jTo; ++j) {
                const ptrdiff_t at = static_cast<ptrdiff_t>(y0 - ry + j) * width + x0 - rx;
                const float* line = moved + static_cast<size_t>(j) * spanX;
                for (int32_t i = iFrom; i <= iTo; ++i) field[at + i] += line[i];
            }
        }
        // A change moves the views within one kernel's reach, and a cell reads them as far
        // again; cells beyond the first reach see little of it, and looking again only within
        // it scored the same at a third of the looks.
        for (int32_t ny = std::max(0, cy - reachY_); ny <= std::min(rows_ - 1, cy + reachY_);
             ++ny) {
            for (int32_t nx = std::max(0, cx - reachX_); nx <= std::min(columns_ - 1, cx + reachX_);
                 ++nx) {
                stale_[static_cast<size_t>(ny) * columns_ + nx] = 1;
            }
        }
        return true;
    }

    const GlyphShapes& shapes_;
    const StructureObjective& objective_;
    const Views& views_;
    SeenPlanes& planes_;
    std::vector<int32_t>& chosen_;
    int32_t columns_, rows_, sc_, sr_;
    size_t sub_, count_;
    int32_t width_, height_, rx_, ry_, spanX_, spanY_;
    size_t area_;
    size_t blockStride_;   // a span's row in the sweep's scratch, padded
    size_t blockedCount_;  // the glyphs, padded
    int32_t reachX_, reachY_;
    std::array<std::vector<float>, kViews> mg_, gmg_, patterns_;
    std::vector<float> across_;
    std::vector<uint8_t> keep_;
    std::vector<uint8_t> stale_;
};

// Runs work(band) once for every band, on `threads` threads at most (this one among them),
// each taking the next band not yet taken; a thread that cannot be had leaves its share to
// the others. Returns when all are done. The bands touch nothing in common, so which thread
// runs which band changes nothing.
template <typename Work>
void RunBands(int32_t bands, int threads, Work work) {
    std::atomic<int32_t> next{0};
    auto takeBands = [&next, bands, &work] {
        for (int32_t band = next++; band < bands; band = next++) work(band);
    };
    {
        std::vector<std::jthread> helpers;
        for (int helper = 1; helper < std::min<int32_t>(threads, bands); ++helper) {
            try {
                helpers.emplace_back(takeBands);
            } catch (const std::system_error&) {
                break;
            }
        }
        takeBands();
    }  // the helpers are joined here
}

// The bands a large grid is swept in: from its rows alone, so that every machine, whatever
// its processors, makes the same choices.
int32_t GridBands(int32_t rows) {
    return std::clamp<int32_t>(rows / kMinBandRows, 1, kMaxBands);
}

}  // namespace

double StructureError(const GlyphShapes& shapes, const std::vector<float>& target, int32_t columns,
                      int32_t rows, const StructureObjective& objective,
                      const std::vector<int32_t>& chosen) {
    if (!Fits(shapes, target, columns, rows, objective, chosen)) return 0;
    const Views views = MakeViews(shapes, objective.blurCells);
    SeenPlanes planes;
    SeenPlaneMaker::Allocate(planes, target.size());
    SeenPlaneMaker maker(shapes, target, columns, rows, chosen, views, objective, planes);
    maker.MakeAll(nullptr);
    double error = 0;
    for (int view = 0; view < kViews; ++view) {
        const std::vector<float>& seen = planes.seen[static_cast<size_t>(view)];
        for (size_t p = 0; p < seen.size(); ++p) {
            const double w = view == 0 ? objective.toneWeight : planes.slopeWeight[p];
            error += w * seen[p] * seen[p];
        }
    }
    return error;
}

void RefineByStructure(const GlyphShapes& shapes, const std::vector<float>& target, int32_t columns,
                       int32_t rows, const StructureObjective& objective, int passes,
                       std::vector<int32_t>& chosen, int threads) {
    const bool large = target.size() >= kSubCellsPerHelper;
    RefineByStructureInBands(shapes, target, columns, rows, objective, passes, chosen,
                             large ? GridBands(rows) : 1, threads);
}

void RefineByStructure(const GlyphShapes& shapes, const std::vector<float>& target, int32_t columns,
                       int32_t rows, const StructureObjective& objective, int passes,
                       std::vector<int32_t>& chosen, bool helperThread) {
    if (!Fits(shapes, target, columns, rows, objective, chosen) || passes <= 0) {
        return;
    }
    const Views views = MakeViews(shapes, objective.blurCells);
    const int32_t height = rows * shapes.subRows;
    const int32_t ry = views.blurY.radius;

    // Each view of the difference, kept up to date as characters change, and the weights of
    // the slope views. A view's weighted value at a sub-cell is its weight times its value,
    // formed where it is read.
    //
    // The views are made row by row on a helper thread while this thread sets up and sweeps
    // behind it: a cell's row is swept once every row its views reach has been made. Rows the
    // sweep changes, and the characters of rows above the ones the helper still reads, are
    // then the sweep's alone, so the result is the one of making all views first.
    SeenPlanes planes;
    SeenPlaneMaker::Allocate(planes, target.size());
    SeenPlaneMaker maker(shapes, target, columns, rows, chosen, views, objective, planes);
    std::atomic<int32_t> made{0};
    std::jthread helper;
    if (helperThread) {
        try {
            helper = std::jthread([&maker, &made] { maker.MakeAll(&made); });
        } catch (const std::system_error&) {
        }
    }
    if (!helper.joinable()) maker.MakeAll(&made);
    // Waits until the views' rows above those cell row cy reaches are made.
    auto await = [&made, height, ry, &shapes](int32_t cy) {
        const int32_t rowsNeeded = std::min(height, (cy + 1) * shapes.subRows + ry);
        int32_t now = made.load(std::memory_order_acquire);
        while (now < rowsNeeded) {
            made.wait(now, std::memory_order_acquire);
            now = made.load(std::memory_order_acquire);
        }
    };
    Sweeper sweeper(shapes, target, columns, rows, objective, views, planes, chosen);
    Sweeper::Scratch scratch = sweeper.MakeScratch();
    for (int pass = 0; pass < passes; ++pass) {
        if (!sweeper.SweepRows(0, rows, scratch, await)) break;
    }
}

void RefineByStructureInBands(const GlyphShapes& shapes, const std::vector<float>& target,
                              int32_t columns, int32_t rows, const StructureObjective& objective,
                              int passes, std::vector<int32_t>& chosen, int bands, int threads) {
    if (!Fits(shapes, target, columns, rows, objective, chosen) || passes <= 0) {
        return;
    }
    const Views views = MakeViews(shapes, objective.blurCells);
    SeenPlanes planes;
    SeenPlaneMaker::Allocate(planes, target.size());
    Sweeper sweeper(shapes, target, columns, rows, objective, views, planes, chosen);
    const int32_t gap = sweeper.BandGap();
    // A band narrower than two gaps would sweep little on its own.
    const int32_t count = std::clamp<int32_t>(bands, 1, std::max(1, rows / (2 * gap + 1)));
    auto bandStart = [rows, count](int32_t band) {
        return static_cast<int32_t>(int64_t{rows} * band / count);
    };
    const int32_t sr = shapes.subRows;
    auto noWait = [](int32_t) {};
    const int runners = threads > 0 ? threads : UsableProcessors();

    // The views, each band making the rows of its own cells with rings of its own. Nothing
    // changes a character until all are made.
    std::vector<SeenPlaneMaker> makers;
    for (int32_t band = 0; band < count; ++band) {
        makers.emplace_back(shapes, target, columns, rows, chosen, views, objective, planes);
    }
    RunBands(count, runners, [&](int32_t band) {
        makers[static_cast<size_t>(band)].MakeRows(bandStart(band) * sr, bandStart(band + 1) * sr);
    });

    // Each pass sweeps the bands at once, all but the gap rows where two bands meet (the
    // lower half of the gap in the band above, the upper half in the band below), and then
    // those gap rows from top to bottom. The bands touch nothing in common (see BandGap), so
    // the choices do not depend on how the threads run: they are those of sweeping the
    // bands one after another, and every change lowers the objective as the views stand.
    const int32_t above = gap / 2;
    const int32_t below = gap - above;
    std::vector<Sweeper::Scratch> scratch;
    for (int32_t band = 0; band < count; ++band) scratch.push_back(sweeper.MakeScratch());
    std::vector<uint8_t> bandChanged(static_cast<size_t>(count));
    for (int pass = 0; pass < passes; ++pass) {
        RunBands(count, runners, [&](int32_t band) {
            const int32_t from = band == 0 ? 0 : bandStart(band) + below;
            const int32_t to = band + 1 == count ? rows : bandStart(band + 1) - above;
            bandChanged[static_cast<size_t>(band)] =
                from < to &&
                sweeper.SweepRows(from, to, scratch[static_cast<size_t>(band)], noWait);
        });
        bool changed =
            std::any_of(bandChanged.begin(), bandChanged.end(), [](uint8_t c) { return c != 0; });
        for (int32_t band = 1; band < count; ++band) {
            const int32_t from = std::max(0, bandStart(band) - above);
            const int32_t to = std::min(rows, bandStart(band) + below);
            changed = sweeper.SweepRows(from, to, scratch[0], noWait) || changed;
        }
        if (!changed) break;
    }
}

}  // namespace glyphcast
