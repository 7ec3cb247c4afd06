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
// by a plain distance, so the nearest shape is found in a small k-d tree over the mapped
// glyphs rather than by trying every character for every cell.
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
    // The same answer found by trying every character: the reference the tree must agree
    // with, ties included.
    size_t NearestShapeByScan(std::span<const float> ink) const;

  private:
    struct Node {
        int32_t point = -1;  // index of the glyph at this node
        int32_t axis = 0;
        int32_t left = -1;
        int32_t right = -1;
    };

    void Map(std::span<const float> ink, float* out) const;
    int32_t Build(std::vector<int32_t>& points, size_t begin, size_t end);
    void Search(int32_t node, const float* query, int32_t& best, float& bestDistance) const;

    GlyphShapes shapes_;
    CharacterChoice choice_;
    float maxInk_ = 0;
    size_t dimensions_ = 0;
    std::vector<float> mapped_;  // one mapped point per character
    std::vector<Node> nodes_;
    int32_t root_ = -1;
    std::vector<int32_t> neighbours_;  // per sub-cell: the sub-cells of its 3 x 3 block
    std::vector<int32_t> neighbourStart_;
    static constexpr size_t kToneSteps = 1024;
    std::array<char, kToneSteps + 1> toneTable_{};
};

}  // namespace glyphcast
