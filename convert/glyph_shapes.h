#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace glyphcast {

// How finely a character cell is divided when the shape matcher measures shapes and samples
// pictures: three sub-cells across and six down, square sub-cells in a terminal's cell of
// 1 x 2. Finer grids were no closer to the picture at reading distance and need a larger
// decode.
inline constexpr int32_t kShapeSubColumns = 3;
inline constexpr int32_t kShapeSubRows = 6;

// How finely colour cells are measured and sampled: four across and eight down.
inline constexpr int32_t kCellSubColumns = 4;
inline constexpr int32_t kCellSubRows = 8;

// The blank and the 94 visible characters of ASCII, in code order.
std::string PrintableAscii();

// True when every byte of characters is a blank or a visible ASCII character.
bool IsPrintableAsciiSet(std::string_view characters);

// The characters of UTF-8 text, one string each, in order; malformed sequences, control
// characters and repeats are left out.
std::vector<std::string> CharactersOf(std::string_view utf8);

// The ink of each character of a set, measured from a font: for every character, the share
// of each sub-cell (row after row) that its glyph covers, from 0 (paper) to 1 (all ink).
// Plain numbers, so that code without a font system can match against them;
// render/shape_measure.h measures them.
struct GlyphShapes {
    int32_t subColumns = kShapeSubColumns;
    int32_t subRows = kShapeSubRows;
    std::vector<std::string> characters;  // UTF-8, one cell each
    std::vector<float> coverage;          // characters.size() x subColumns x subRows

    size_t SubCells() const {
        return static_cast<size_t>(subColumns) * static_cast<size_t>(subRows);
    }
    std::span<const float> Of(size_t index) const {
        return std::span<const float>(coverage).subspan(index * SubCells(), SubCells());
    }
    // The share of the whole cell the character inks.
    float MeanInk(size_t index) const;
    // The index of character, or characters.size() when the table lacks it.
    size_t IndexOf(std::string_view character) const;
    // True when the table holds as many numbers as its characters and grid need.
    bool Complete() const {
        return !characters.empty() && subColumns > 0 && subRows > 0 &&
               coverage.size() == characters.size() * SubCells();
    }
    // True when every character is one byte, as text of one byte per cell needs.
    bool SingleBytes() const;
};

}  // namespace glyphcast
