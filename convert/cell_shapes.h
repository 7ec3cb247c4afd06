#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace glyphcast {

// The ink of the characters a terminal cell may show, measured from the font that shows them:
// for every character, the share of each sub-cell (row after row) its glyph covers, from 0
// (background) to 1 (all foreground). Plain numbers, so that the conversion needs no font
// system; render/cell_shape_font.h measures them.
struct CellShapes {
    int32_t subColumns = 0;
    int32_t subRows = 0;
    std::vector<std::string> characters;  // UTF-8, one terminal column each
    std::vector<float> coverage;          // characters.size() x subColumns x subRows

    size_t SubCells() const {
        return static_cast<size_t>(subColumns) * static_cast<size_t>(subRows);
    }
    std::span<const float> Of(size_t index) const {
        return std::span<const float>(coverage).subspan(index * SubCells(), SubCells());
    }
    bool Complete() const {
        return !characters.empty() && subColumns > 0 && subRows > 0 &&
               coverage.size() == characters.size() * SubCells();
    }
};

// How finely colour cells are measured and sampled: four across and eight down, square
// sub-cells in a terminal's cell of 1 x 2.
inline constexpr int32_t kCellSubColumns = 4;
inline constexpr int32_t kCellSubRows = 8;

// The characters of colour cells unless --chars gives others: the blank and the 94 visible
// characters of ASCII.
std::vector<std::string> AsciiCellCharacters();

// The characters of a UTF-8 string, one string each; malformed bytes are dropped, and so are
// repeats.
std::vector<std::string> SplitCharacters(const std::string& utf8);

}  // namespace glyphcast
