#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "convert/glyph_shapes.h"

namespace glyphcast {

// How a cell's character is chosen: by the window's brightness ramp, by the nearest glyph
// shape, or by the character whose ink best matches the cell's tone.
enum class CharacterChoice { kRamp, kShape, kTone };

// Picks characters for cells from a table of measured glyph shapes. A cell is given as the
// ink it asks for in each sub-cell (0 paper .. 1 ink, on the table's sub-cell grid).
//
// Shapes are compared as the eye sees them from reading distance: each sub-cell is mixed with
// its neighbours inside the cell, and the cell's mean ink counts once more on its own, so that
// a match keeps the tone as well as the edges. That comparison is a fixed linear map followed
// by a plain distance. The map ends in a turn onto the glyphs' principal axes (which keeps
// every distance), so that the first coordinates carry most of the glyphs' spread. The nearest
// shape is then looked up in a precomputed table: the plane of the first two axes is cut into
// boxes, and each box lists the glyphs by how near any point of the box can come to them on
// those two axes. A cell's query walks its box's list, finishing a distance only while it can
// still win and stopping at the first glyph whose bound is past the best so far. (A k-d tree
// over the 95 points looked at about two thirds of them per cell: a cell is seldom much nearer
// one glyph than many others.)
class CellMatcher {
  public:
    CellMatcher(GlyphShapes shapes, CharacterChoice choice);

    const GlyphShapes& Shapes() const { return shapes_; }
    CharacterChoice Choice() const { return choice_; }
    // The mean ink of the densest character: the darkest tone the set can show.
    float MaxInk() const { return maxInk_; }

    // The character for a cell; ink holds one number per sub-cell of the table.
    char Match(std::span<const float> ink) const;
    // The character whose mean ink is nearest to meanInk (0 .. 1).
    char MatchTone(float meanInk) const;
    // Index in the table's characters of the nearest shape, for callers that keep their own
    // data per character.
    size_t NearestShape(std::span<const float> ink) const;
    // The same answer found by trying every character (in the same turned space): the
    // reference the quick search must agree with, ties included.
    size_t NearestShapeByScan(std::span<const float> ink) const;

  private:
    static constexpr size_t kMaxDimensions = 257;

    size_t CharacterCount() const { return dimensions_ > 0 ? mapped_.size() / dimensions_ : 0; }
    // The map of a cell's ink into the space where shapes are compared.
    void Map(std::span<const float> ink, float* out) const;
    // The squared distance of a mapped query to glyph i's point, given the sum of its terms
    // before axis `from`, or a partial sum above limit as soon as one passes it.
    float Distance(const float* query, size_t i, size_t from, float sum, float limit) const;

    GlyphShapes shapes_;
    CharacterChoice choice_;
    float maxInk_ = 0;
    size_t dimensions_ = 0;
    std::vector<float> map_;     // per sub-cell, its column of the map (dimensions_ numbers)
    std::vector<float> mapped_;  // one mapped point per character
    // The lookup table over the first two axes: the edges of its boxes along each (the outer
    // boxes reach to infinity), and per box every glyph in order of its bound, with the bound.
    struct Entry {
        float bound;
        int32_t glyph;
    };
    static constexpr size_t kBoxesPerAxis = 16;
    std::array<std::array<float, kBoxesPerAxis + 1>, 2> edges_{};
    std::vector<Entry> table_;  // kBoxesPerAxis^2 boxes of CharacterCount() entries
    size_t Box(size_t axis, float coordinate) const;
    static constexpr size_t kToneSteps = 1024;
    std::array<char, kToneSteps + 1> toneTable_{};
};

}  // namespace glyphcast
