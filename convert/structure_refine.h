#pragma once

#include <cstdint>
#include <vector>

#include "convert/glyph_shapes.h"

namespace glyphcast {

// What the structure refinement compares. The grid's ink and the wanted ink are both seen
// through a Gaussian blur of blurCells cell widths; the objective adds up, over every sub-cell,
// the squared difference of the blurred tones (times toneWeight) and of their gradients. A
// gradient difference counts fully where the wanted picture is flat and less where it already
// changes steeply (by edgeFloor / (edgeFloor + its squared gradient)): as with SSIM, an edge
// that is drawn a little too strong matters less than texture drawn where there is none.
struct StructureObjective {
    double blurCells = 0.5;
    float toneWeight = 1.0f;
    float edgeFloor = 0.003f;
    // The slopes the grid is asked for are the wanted picture's times this.
    float slopeGain = 1.0f;
    // A cell's character is only replaced when the objective falls by more than this.
    float settle = 0.0f;
    // When given, the slopes asked for are this plane's (of the target's size) instead, so
    // that they can be steeper in some places than in others; slopeGain is then unused.
    const std::vector<float>* slopeTarget = nullptr;
};

// Improves a choice of characters (indices into shapes, one per cell, changed in place) so
// that the grid comes closer to target (wanted ink 0 .. 1 of every sub-cell, row after row,
// columns x subColumns wide) under the objective. Every change lowers the objective, so the
// result is never further from the target than the choice it started from. A cell that
// wants no ink at all keeps its character, and so does a cell whose neighbours all want none.
// Sizes that do not fit change nothing. A large grid is swept in bands of rows (see
// RefineByStructureInBands) whose number follows from its rows alone; `threads` of them run at
// once (0: one per processor), which changes the time taken, never the choices.
void RefineByStructure(const GlyphShapes& shapes, const std::vector<float>& target, int32_t columns,
                       int32_t rows, const StructureObjective& objective, int passes,
                       std::vector<int32_t>& chosen, int threads = 0);
// The same, with the views the sweep reads made on a helper thread while it sweeps when
// helperThread is true. The choices are the same either way: those of one band.
void RefineByStructure(const GlyphShapes& shapes, const std::vector<float>& target, int32_t columns,
                       int32_t rows, const StructureObjective& objective, int passes,
                       std::vector<int32_t>& chosen, bool helperThread);

// The same, sweeping `bands` bands of rows of cells, `threads` at once (0: one per processor).
// The choices near the bands' edges differ from those of one band, but for a given number of
// bands they are always the same, however many threads sweep them, and every change still
// lowers the objective.
void RefineByStructureInBands(const GlyphShapes& shapes, const std::vector<float>& target,
                              int32_t columns, int32_t rows, const StructureObjective& objective,
                              int passes, std::vector<int32_t>& chosen, int bands, int threads = 0);

// The objective itself for a whole grid, computed directly (for checks and measurement).
double StructureError(const GlyphShapes& shapes, const std::vector<float>& target, int32_t columns,
                      int32_t rows, const StructureObjective& objective,
                      const std::vector<int32_t>& chosen);

}  // namespace glyphcast
