#include "image/area_resample.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace glyphcast {

namespace {

AxisOverlaps MakeAxis(int src, int dst) {
    AxisOverlaps axis;
    axis.first.resize(static_cast<size_t>(dst));
    axis.count.resize(static_cast<size_t>(dst));
    axis.start.resize(static_cast<size_t>(dst));
    for (int t = 0; t < dst; ++t) {
        const int64_t lo = int64_t{t} * src;
        const int64_t hi = lo + src;
        const int64_t s0 = lo / dst;
        const int64_t s1 = (hi - 1) / dst;
        const auto ti = static_cast<size_t>(t);
        axis.first[ti] = static_cast<int>(s0);
        axis.count[ti] = static_cast<int>(s1 - s0 + 1);
        axis.start[ti] = axis.overlap.size();
        for (int64_t s = s0; s <= s1; ++s) {
            axis.overlap.push_back(
                static_cast<uint32_t>(std::min(hi, (s + 1) * dst) - std::max(lo, s * dst)));
        }
    }
    return axis;
}

// Whole source rows are added as plain bytes into 16-bit sums, which hold 257 rows of 255
// before they must be folded into the 32-bit sums.
constexpr int kRowsPerShortSum = 257;

// The horizontal pass: one target row from the vertical sums of its source rows.
void WriteTargetRow(const uint32_t* acc, const AxisOverlaps& columns, uint64_t total, Colour* out,
                    int width) {
    for (int tx = 0; tx < width; ++tx) {
        const auto txi = static_cast<size_t>(tx);
        const uint32_t* cw = columns.overlap.data() + columns.start[txi];
        const uint32_t* cell = acc + static_cast<size_t>(columns.first[txi]) * 4;
        uint64_t red = 0;
        uint64_t green = 0;
        uint64_t blue = 0;
        for (int k = 0; k < columns.count[txi]; ++k) {
            const uint64_t w = cw[k];
            red += cell[0] * w;
            green += cell[1] * w;
            blue += cell[2] * w;
            cell += 4;
        }
        out[tx] = MakeColour(static_cast<uint32_t>((red + total / 2) / total),
                             static_cast<uint32_t>((green + total / 2) / total),
                             static_cast<uint32_t>((blue + total / 2) / total));
    }
}

// The same for rows whose three channels are equal (a grey decode): the first channel alone is
// summed and divided, and written to all three, which is what the three sums would give.
void WriteGreyTargetRow(const uint32_t* acc, const AxisOverlaps& columns, uint64_t total,
                        Colour* out, int width) {
    for (int tx = 0; tx < width; ++tx) {
        const auto txi = static_cast<size_t>(tx);
        const uint32_t* cw = columns.overlap.data() + columns.start[txi];
        const uint32_t* cell = acc + static_cast<size_t>(columns.first[txi]) * 4;
        uint64_t level = 0;
        for (int k = 0; k < columns.count[txi]; ++k) {
            level += cell[0] * uint64_t{cw[k]};
            cell += 4;
        }
        out[tx] = static_cast<Colour>((level + total / 2) / total) * 0x010101u;
    }
}

}  // namespace

void AreaResample(const Raster& source, const Raster& target) {
    const AxisOverlaps columns = MakeAxis(source.width, target.width);
    const AxisOverlaps rows = MakeAxis(source.height, target.height);
    const auto whole_row = static_cast<uint32_t>(target.height);
    // The vertical pass runs first, over whole rows of bytes (four per pixel, the fourth
    // always zero), in loops simple enough for the compiler to vectorise. Each sum is at most
    // 255 x source height, so 32 bits hold it.
    const size_t row_bytes = static_cast<size_t>(source.width) * sizeof(Colour);
    std::vector<uint32_t> sums(row_bytes);
    std::vector<uint16_t> short_sums(row_bytes);
    // Every result is divided by the total overlap, source width x source height.
    const uint64_t total =
        static_cast<uint64_t>(source.width) * static_cast<uint64_t>(source.height);
    for (int ty = 0; ty < target.height; ++ty) {
        const auto tyi = static_cast<size_t>(ty);
        const uint32_t* overlap = rows.overlap.data() + rows.start[tyi];
        uint32_t* __restrict acc = sums.data();
        uint16_t* __restrict partial = short_sums.data();
        std::memset(acc, 0, row_bytes * sizeof(uint32_t));
        int pending = 0;
        auto fold = [&] {
            for (size_t i = 0; i < row_bytes; ++i) acc[i] += partial[i] * whole_row;
            pending = 0;
        };
        for (int k = 0; k < rows.count[tyi]; ++k) {
            const auto* __restrict bytes =
                reinterpret_cast<const uint8_t*>(source.Row(rows.first[tyi] + k));
            const uint32_t w = overlap[k];
            if (w != whole_row) {
                for (size_t i = 0; i < row_bytes; ++i) acc[i] += bytes[i] * w;
            } else if (pending == 0) {
                for (size_t i = 0; i < row_bytes; ++i) partial[i] = bytes[i];
                ++pending;
            } else {
                for (size_t i = 0; i < row_bytes; ++i) {
                    partial[i] = static_cast<uint16_t>(partial[i] + bytes[i]);
                }
                if (++pending == kRowsPerShortSum) fold();
            }
        }
        if (pending > 0) fold();
        WriteTargetRow(acc, columns, total, target.Row(ty), target.width);
    }
}

AreaRowResampler::AreaRowResampler(int source_width, int source_height, RowOrder order,
                                   const Raster& target)
    : AreaRowResampler(source_width, source_height, order, target, RowBand{0, source_height}) {}

AreaRowResampler::AreaRowResampler(int source_width, int source_height, RowOrder order,
                                   const Raster& target, RowBand band)
    : source_height_(source_height),
      order_(order),
      target_(target),
      columns_(MakeAxis(source_width, target.width)),
      // Turning both axes upside down keeps every overlap (the intervals are mirrored as a
      // whole), so rows arriving from the bottom use the same table counted from the end.
      rows_(MakeAxis(source_height, target.height)),
      total_(static_cast<uint64_t>(source_width) * static_cast<uint64_t>(source_height)),
      row_bytes_(static_cast<size_t>(source_width) * sizeof(Colour)) {
    // One source row touches at most ceil(dst / src) + 1 target rows.
    const int touched = (target.height + source_height - 1) / source_height + 1;
    ring_.resize(static_cast<size_t>(std::min(touched, target.height)));

    band_.begin = std::clamp(band.begin, 0, source_height);
    band_.end = std::clamp(band.end, band_.begin, source_height);
    const bool top_down = order_ == RowOrder::kTopDown;
    const int begin = top_down ? band_.begin : source_height - band_.end;
    const int end = top_down ? band_.end : source_height - band_.begin;
    next_arrival_ = begin;
    end_arrival_ = end;
    // The band's target rows: from the first that reaches past `begin` to the last that
    // starts before `end` (where a target row's source rows begin and end never decreases
    // along the target rows).
    const auto reach = [&](int t) {
        return rows_.first[static_cast<size_t>(t)] + rows_.count[static_cast<size_t>(t)];
    };
    while (first_open_ < target.height && reach(first_open_) <= begin) ++first_open_;
    end_target_ = first_open_;
    while (begin < end && end_target_ < target.height &&
           rows_.first[static_cast<size_t>(end_target_)] < end) {
        ++end_target_;
    }
    opened_ = first_open_;
    if (first_open_ < end_target_ && rows_.first[static_cast<size_t>(first_open_)] < begin) {
        kept_[0].t = first_open_;
    }
    const int last = end_target_ - 1;
    if (last >= first_open_ && last != kept_[0].t && reach(last) > end) {
        kept_[1].t = last;
    }
}

AreaRowResampler::OpenRow& AreaRowResampler::Open(int t) {
    return ring_[static_cast<size_t>(t) % ring_.size()];
}

// Every target row is opened once, in order, before its first source row is added (or, when
// all its source rows were skipped, just before it is written).
AreaRowResampler::OpenRow& AreaRowResampler::Start(int t) {
    OpenRow& row = Open(t);
    row.sums.assign(row_bytes_, 0);
    row.short_sums.resize(row_bytes_);
    row.pending = 0;
    opened_ = t + 1;
    return row;
}

void AreaRowResampler::Add(OpenRow& row, const uint8_t* __restrict bytes, uint32_t weight) {
    const auto whole_row = static_cast<uint32_t>(target_.height);
    uint32_t* __restrict acc = row.sums.data();
    uint16_t* __restrict partial = row.short_sums.data();
    const size_t n = row_bytes_;
    if (weight != whole_row) {
        for (size_t i = 0; i < n; ++i) acc[i] += bytes[i] * weight;
    } else if (row.pending == 0) {
        for (size_t i = 0; i < n; ++i) partial[i] = bytes[i];
        row.pending = 1;
    } else {
        for (size_t i = 0; i < n; ++i) partial[i] = static_cast<uint16_t>(partial[i] + bytes[i]);
        if (++row.pending == kRowsPerShortSum) {
            for (size_t i = 0; i < n; ++i) acc[i] += partial[i] * whole_row;
            row.pending = 0;
        }
    }
}

void AreaRowResampler::Close(int t) {
    OpenRow& row = Open(t);
    const auto whole_row = static_cast<uint32_t>(target_.height);
    if (row.pending > 0) {
        for (size_t i = 0; i < row_bytes_; ++i) row.sums[i] += row.short_sums[i] * whole_row;
        row.pending = 0;
    }
    // A row cut by the band's edge holds only part of its sums; the other band has the rest.
    // Its sums move out, and the ring slot gets new ones when it is opened again.
    if (t == kept_[0].t || t == kept_[1].t) {
        (t == kept_[0].t ? kept_[0] : kept_[1]).sums.swap(row.sums);
        return;
    }
    Write(t, row.sums.data());
}

void AreaRowResampler::Write(int t, const uint32_t* sums) {
    const int out = order_ == RowOrder::kTopDown ? t : target_.height - 1 - t;
    if (grey_) {
        WriteGreyTargetRow(sums, columns_, total_, target_.Row(out), target_.width);
    } else {
        WriteTargetRow(sums, columns_, total_, target_.Row(out), target_.width);
    }
}

void AreaRowResampler::PutRow(int y, const Colour* pixels) {
    const int k = order_ == RowOrder::kTopDown ? y : source_height_ - 1 - y;
    if (k < next_arrival_ || k >= end_arrival_) return;
    next_arrival_ = k + 1;
    // Target rows whose source rows all went by (some of them skipped, so black) are done.
    while (first_open_ < end_target_) {
        const auto ti = static_cast<size_t>(first_open_);
        if (rows_.first[ti] + rows_.count[ti] > k) break;
        if (first_open_ >= opened_) Start(first_open_);
        Close(first_open_++);
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(pixels);
    for (int t = first_open_; t < end_target_ && rows_.first[static_cast<size_t>(t)] <= k; ++t) {
        const auto ti = static_cast<size_t>(t);
        OpenRow& row = t >= opened_ ? Start(t) : Open(t);
        Add(row, bytes, rows_.overlap[rows_.start[ti] + static_cast<size_t>(k - rows_.first[ti])]);
    }
}

void AreaRowResampler::PutSameRows(int begin, int end, const Colour* pixels) {
    if (order_ != RowOrder::kTopDown) {
        RowSink::PutSameRows(begin, end, pixels);
        return;
    }
    // Rows out of order are ignored, as PutRow ignores them.
    begin = std::max(begin, next_arrival_);
    end = std::min(end, end_arrival_);
    if (begin >= end) return;
    PutRow(begin, pixels);  // closes what went by before the run and adds its first row
    const auto* bytes = reinterpret_cast<const uint8_t*>(pixels);
    for (int t = first_open_; t < end_target_ && rows_.first[static_cast<size_t>(t)] < end; ++t) {
        const auto ti = static_cast<size_t>(t);
        const int from = std::max(begin + 1, rows_.first[ti]);
        const int reach = rows_.first[ti] + rows_.count[ti];
        const int to = std::min(end, reach);
        OpenRow& row = t >= opened_ ? Start(t) : Open(t);
        if (from < to) {
            // The run's overlaps with target row t add up to at most the source height, so
            // the sums stay within 32 bits as PutRow's do.
            uint32_t weight = 0;
            for (int k = from; k < to; ++k) {
                weight += rows_.overlap[rows_.start[ti] + static_cast<size_t>(k - rows_.first[ti])];
            }
            uint32_t* __restrict acc = row.sums.data();
            for (size_t i = 0; i < row_bytes_; ++i) acc[i] += bytes[i] * weight;
        }
        // A target row the run passes wholly is done before the next one opens: the ring
        // holds only the rows one source row can touch. Rows end in order, so it is the
        // first open one.
        if (reach <= end && t == first_open_) Close(first_open_++);
    }
    next_arrival_ = end;
}

void AreaRowResampler::Finish() {
    next_arrival_ = end_arrival_;
    for (; first_open_ < end_target_; ++first_open_) {
        if (first_open_ >= opened_) Start(first_open_);
        Close(first_open_);
    }
}

bool FinishBands(AreaRowResampler& upper, AreaRowResampler& lower) {
    const int height = upper.source_height_;
    if (lower.source_height_ != height || lower.order_ != upper.order_ ||
        lower.row_bytes_ != upper.row_bytes_ || lower.target_.pixels != upper.target_.pixels ||
        lower.target_.width != upper.target_.width ||
        lower.target_.height != upper.target_.height || upper.band_.begin != 0 ||
        upper.band_.end != lower.band_.begin || lower.band_.end != height) {
        return false;
    }
    upper.Finish();
    lower.Finish();
    // Both bands cut the same target row at the split, if any: each holds its own rows' part
    // of the exact sums, already folded into 32 bits, so their sum is the whole row's.
    for (AreaRowResampler::KeptRow& mine : upper.kept_) {
        if (mine.t < 0) continue;
        for (AreaRowResampler::KeptRow& theirs : lower.kept_) {
            if (theirs.t != mine.t) continue;
            for (size_t i = 0; i < mine.sums.size(); ++i) mine.sums[i] += theirs.sums[i];
            theirs.t = -1;
            theirs.sums = {};
        }
        upper.Write(mine.t, mine.sums.data());
        mine.t = -1;
        mine.sums = {};
    }
    return true;
}

}  // namespace glyphcast
