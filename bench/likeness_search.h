#pragma once

// A direct search on the half-cell likeness measure: cell by cell, the character whose exact
// change of the summed SSIM map is the largest gain. The state the measure builds (the text's
// blurred linear light, its sRGB grey and the SSIM window's sums) is kept whole and updated
// only where a cell can reach, so one candidate costs a region of about 42 x 50 pixels.

#include <cstdint>
#include <utility>
#include <vector>

#include "bench/likeness_render.h"

namespace glyphcast::bench {

class LikenessSearch {
  public:
    // sourceLinear is the source at the text's pixel size (columns x 8 by rows x 16).
    LikenessSearch(const Plane& sourceLinear, int columns, int rows, TextFace& face);

    // Starts from these characters (rows x columns, row by row).
    void Start(const std::vector<char>& cells);

    const std::vector<char>& Cells() const { return cells_; }
    // The mean SSIM as kept up to date by the search.
    double TrackedLikeness() const { return total_ / static_cast<double>(map_.size()); }
    // The mean SSIM computed afresh from the characters, as the measure computes it.
    double FreshLikeness() const;

    // The exact change of the summed SSIM map if cell (row, column) showed ch.
    double Gain(int row, int column, char ch);
    // Puts ch in cell (row, column) and updates the state.
    void Put(int row, int column, char ch);

    // One sweep in raster order over the cells marked as possibly improvable (all after
    // Start): each takes its best candidate if that raises the sum. With candidates below
    // 95 only that many, ranked by the first-order change of the sum (its gradient by the
    // text's light times each character's change of light), are tried exactly. Returns how many
    // cells changed.
    int Sweep(int candidates);

    // Rebuilds the state from the characters, dropping rounding the updates gathered; the
    // cells still to be tried stay as they are.
    void Resynchronise();

  private:
    struct Rect {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        int Width() const { return x1 - x0; }
        int Height() const { return y1 - y0; }
    };
    void Rebuild();
    Rect CellRect(int row, int column) const;
    Rect Grown(const Rect& r, int by) const;
    // The clamped blur of planes that are zero outside `in` (each held as a block of in's
    // size), over `out`.
    void SparseBlur(const std::vector<double>& kernel, const Rect& in, int planes,
                    const double* const* data, const Rect& out, double* const* result);
    // Evaluates ch in the cell into the scratch planes; returns the change of the sum.
    double Evaluate(int row, int column, char ch);
    void MarkAround(int row, int column);
    // Candidates ranked by the first-order change of the sum, best first.
    std::vector<char> Ranked(int row, int column, int count);
    // The clamped blur of a whole plane, computed over `out` only.
    void BlurInto(const Plane& in, const std::vector<double>& kernel, const Rect& out,
                  Plane& result);
    // The sum's gradient by the text's light before the blur, after the window sums changed
    // over `changed`.
    void UpdateGradient(const Rect& changed);

    int columns_, rows_, width_, height_;
    TextFace& face_;
    Plane sourceLinear_;
    std::vector<double> cellKernel_, windowKernel_;
    int cellRadius_, windowRadius_;

    Plane a_, ma_, maa_;                         // the source's sRGB and its window sums
    Plane text_, blurred_, b_, mb_, mbb_, mab_;  // the text's, likewise
    Plane map_;
    double total_ = 0;
    std::vector<char> cells_;
    std::vector<uint8_t> dirty_;

    // Scratch of one evaluation.
    Rect evalCell_, evalR1_, evalR2_;
    std::vector<double> dText_, dBlurred_, newB_, dB_, dBB_, dAB_, dMb_, dMbb_, dMab_, newMap_,
        tmp_, colW_, rowW_;
    std::vector<std::pair<int, int>> colBand_, rowBand_;
    // The sum's derivatives, for the ranking: by the window sums, through the window, by the
    // blurred light and by the light.
    Plane dMapDMb_, dMapDMbb_, dMapDMab_, windowMb_, windowMbb_, windowMab_, gradientBlurred_,
        gradientText_;
    std::vector<double> mid_;
};

}  // namespace glyphcast::bench
