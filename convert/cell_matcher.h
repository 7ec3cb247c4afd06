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
// every distance), so that the first few coordinates carry most of the glyphs' spread: a
// cell's distances over those few axes, formed for all glyphs together from a small table,
// bound each whole distance from below, and a distance is finished only for the glyphs whose
// bound is below the best so far, stopping as soon as it passes it. (A k-d tree over the 95
// points, even in the turned space and with bounds along its path, still looked at about
// two thirds of them per cell: a cell is seldom much nearer one glyph than many others.)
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
    static constexpr size_t kMaxCharacters = 256;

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
    size_t leadingAxes_ = 0;
    size_t blockedCount_ = 0;     // the characters, rounded up to whole blocks
    std::vector<float> leading_;  // per leading axis, every glyph's coordinate
    static constexpr size_t kToneSteps = 1024;
    std::array<char, kToneSteps + 1> toneTable_{};
};

}  // namespace glyphcast
