#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/decoder.h"
#include "image/raster.h"

namespace glyphcast {

// Rescales the whole of source onto the whole of target by area averaging: every target
// pixel is the mean of the source area it covers, pixels cut by its edges weighted by the
// part covered. Channels are averaged separately; the fourth byte of every result is zero.
// Both rasters must hold at least one pixel.
void AreaResample(const Raster& source, const Raster& target);

// Along one axis, target pixel t covers the source interval [t * src / dst,
// (t + 1) * src / dst). Measured in units of 1 / dst source pixel that is [t * src,
// (t + 1) * src), and source pixel s covers [s * dst, (s + 1) * dst), so every overlap is an
// exact integer, the overlaps of one target pixel sum to src, and a source pixel lying wholly
// inside the target pixel has overlap dst. The mean is then exact up to the final rounding.
struct AxisOverlaps {
    std::vector<int> first;     // first source index of each target index
    std::vector<int> count;     // how many source indices it covers
    std::vector<size_t> start;  // where its overlaps begin in `overlap`
    std::vector<uint32_t> overlap;
};

// Source rows [begin, end), numbered from the top of the picture.
struct RowBand {
    int begin = 0;
    int end = 0;
};

// The same rescale for a picture that arrives row by row, in one direction: each target row
// is finished as soon as the last source row it covers has gone by, so only the one or two
// target rows being summed are held. The sums are the same integers in any order, so the
// result equals AreaResample's bit for bit. Rows never given count as black.
//
// Two resamplers made for adjacent bands of one picture can be fed at the same time from two
// threads (each band writes only the target rows whose source rows all lie inside it, and the
// two share nothing mutable); FinishBands then completes the target.
class AreaRowResampler final : public RowSink {
  public:
    // source_width x source_height arriving in `order`, onto target (at least one pixel each).
    AreaRowResampler(int source_width, int source_height, RowOrder order, const Raster& target);
    // The same, responsible only for the source rows of `band` (clamped to the picture): rows
    // outside it are ignored, target rows whose source rows all lie inside it are written as
    // usual, target rows wholly outside it are not touched, and the target row cut by either
    // edge of the band (at most one per edge, since target rows do not overlap) is not
    // written: its exact sums are kept for FinishBands.
    AreaRowResampler(int source_width, int source_height, RowOrder order, const Raster& target,
                     RowBand band);
    // Rows must come in the announced order; a row out of order is ignored.
    void PutRow(int y, const Colour* pixels) override;
    // Adds the run to each target row it covers once, weighted by the run's overlaps with
    // it, instead of once per source row: the same integer sums, so the same result. Rows
    // must come top down (in either order the run is taken row by row).
    void PutSameRows(int begin, int end, const Colour* pixels) override;
    // Writes every target row of the band not yet written, and keeps the cut ones. Call after
    // the last row; calling it again does nothing.
    void Finish();
    // Says, before the first row, that every row given has its three channels equal (a grey
    // decode): each target pixel is then averaged once instead of once per channel, to the
    // same result.
    void TakeGreyRows() { grey_ = true; }

    // Completes a target fed through two resamplers of the same source size, order and
    // target, made for the bands [0, S) and [S, source height): finishes either if not yet
    // finished (Finish may run on each band's own thread first), then writes the target row
    // cut at S from the sum of both bands' kept sums. The target then equals what one
    // resampler given the same rows writes, bit for bit. Returns false, writing nothing, when
    // the two are not such a pair. Call after both bands have had their last row.
    friend bool FinishBands(AreaRowResampler& upper, AreaRowResampler& lower);

  private:
    // A target row's running sums: bytes of whole source rows in 16-bit lanes, folded into
    // the 32-bit sums (times the whole-row overlap) before they can overflow.
    struct OpenRow {
        std::vector<uint32_t> sums;
        std::vector<uint16_t> short_sums;
        int pending = 0;
    };
    // A cut target row (in arrival order) and its folded sums, or -1 when the edge cuts none.
    struct KeptRow {
        int t = -1;
        std::vector<uint32_t> sums;
    };
    OpenRow& Open(int t);
    OpenRow& Start(int t);
    void Add(OpenRow& row, const uint8_t* bytes, uint32_t weight);
    void Close(int t);
    void Write(int t, const uint32_t* sums);

    int source_height_;
    RowOrder order_;
    Raster target_;
    RowBand band_;  // as given, clamped, in picture rows
    AxisOverlaps columns_;
    AxisOverlaps rows_;  // in arrival order: index 0 is the first row to arrive
    uint64_t total_;     // source width x source height, the divisor of every result
    size_t row_bytes_;
    int next_arrival_ = 0;  // the next source row (in arrival order) that may come
    int end_arrival_ = 0;   // source rows (in arrival order) from here on are not the band's
    int first_open_ = 0;    // the first target row (in arrival order) not yet written
    int opened_ = 0;        // target rows (in arrival order) below this have been opened
    int end_target_ = 0;    // target rows (in arrival order) from here on are not touched
    KeptRow kept_[2];       // cut by the band's first and last edge in arrival order
    bool grey_ = false;     // every row given has equal channels
    std::vector<OpenRow> ring_;
};

// Declared here as well, so that it can be named as glyphcast::FinishBands.
bool FinishBands(AreaRowResampler& upper, AreaRowResampler& lower);

}  // namespace glyphcast
