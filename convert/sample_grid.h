#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/outcome.h"
#include "convert/conversion_kinds.h"
#include "convert/grid_size.h"
#include "convert/run_host.h"
#include "image/colour.h"
#include "image/picture.h"

namespace glyphcast {

class CellMatcher;
class PendingMatcher;

// Grey value of a pixel as (g, g, g), bit-exact with the weights the program always used.
Colour Luma(Colour colour);

// The ten characters from dark to light, each owning a closed range of grey levels.
inline constexpr char kBrightnessRamp[] = "#RP&$*+~-.";
char RampChar(int level);

// One cell per pixel of the rescaled source. Stored row after row (index y * columns + x) so
// that the character pass reads it in order.
struct SampleGrid {
    int32_t columns = 0;
    int32_t rows = 0;
    ConversionMode mode = ConversionMode::kMonochrome;
    bool invert = false;         // grey levels stored as 255 - level (modes 1, 2)
    std::vector<Colour> grey;    // modes 1, 2: Luma of the pixel; mode 3: the pixel itself
    std::vector<Colour> colour;  // mode 2: the pixel; otherwise empty
    std::string fixedChar;       // mode 3: the character to draw (UTF-8), may be empty
    // Modes 1 and 2 of a run that picks characters by shape or tone: the matcher, and the
    // character it chose for each cell. Without one, cells take the ramp's characters.
    std::shared_ptr<const CellMatcher> matcher;
    std::string characters;

    size_t Index(int32_t x, int32_t y) const {
        return static_cast<size_t>(y) * static_cast<size_t>(columns) + static_cast<size_t>(x);
    }
    int Level(int32_t x, int32_t y) const { return static_cast<int>(grey[Index(x, y)] & 0xFF); }
    // The character of a cell in modes 1 and 2.
    char Character(int32_t x, int32_t y) const {
        return characters.empty() ? RampChar(Level(x, y)) : characters[Index(x, y)];
    }
};

// How a run turns its picture into a grid.
struct SampleSettings {
    int32_t percentage = 30;                // the window's rule, when no characters are asked
    std::optional<GridRequest> characters;  // a grid in characters instead
    bool invert = false;  // brightness v read as 255 - v: light characters for a dark ground
    // Picks the characters in modes 1 and 2; without one (as in every run of the window) the
    // cells take the ramp's.
    std::shared_ptr<const CellMatcher> matcher;
    // Instead of `matcher`: one still being made while the picture loads, waited for once the
    // picture is decoded. When it comes out missing, the picture is loaded again for the ramp.
    std::shared_ptr<const PendingMatcher> pendingMatcher;
    // Quarter turns clockwise (taken modulo 4) of the picture as it is seen: the grid is that
    // of the turned picture. Area rescaling commutes with quarter turns, so the picture is
    // rescaled first and turned once it is small; no turn gives the upright run's bytes.
    int32_t quarterTurns = 0;
};

// The grid's columns and rows for a loaded picture of width x height at the percentage: each
// side divided by 100 (truncating) and then multiplied by the percentage. A scaled side of 0
// (a percentage of 0, or a side under 100 pixels) or one beyond what a slot can hold keeps the
// loaded size in both directions.
GridSize SampleGridSize(int32_t width, int32_t height, int32_t percentage);
// The same, or the grid asked in characters when the settings ask one.
GridSize SampleGridSize(int32_t width, int32_t height, const SampleSettings& settings);

// First phase, on values: load sourcePath rescaled by the percentage (division first) or to
// the grid asked in characters, and size the grid (waiting for a pending matcher). Fails with a
// reason when the source cannot be read or the grid memory cannot be had.
Result<Picture> LoadGridPicture(const std::string& sourcePath, const SampleSettings& settings,
                                ConversionMode mode, SampleGrid& grid);
// Second phase, on values: fill the grid from the picture LoadGridPicture gave, show the
// converting status line and set the progress range to 1 .. cells.
void SampleGridFrom(const Raster& picture, const std::string& sourcePath, SampleGrid& grid,
                    RunHost& host);

// Fills row y of a grid sized for no matcher (grey, and colour in mode 2) from the picture's
// row of grid.columns pixels, as SampleGridFrom fills each row.
void SampleGridRow(const Colour* row, int32_t y, SampleGrid& grid);

// Gives the grid's memory back and leaves it empty.
void ReleaseSampleGrid(SampleGrid& grid);

// Visits the cells row by row, left to right; after each cell advances the progress and polls
// the host once; runs rowEnd after each row, and stops there when the host asks to stop; ends
// with progress 0 and the grid released.
// The actions are called directly rather than through std::function: a large grid has tens of
// millions of cells, and the per-cell work is often a single byte.
template <typename CellAction, typename RowEndAction>
void CharacterPass(SampleGrid& grid, RunHost& host, CellAction&& cell, RowEndAction&& rowEnd) {
    const SampleGrid& view = grid;
    int32_t counter = 0;
    for (int32_t y = 0; y < grid.rows; ++y) {
        for (int32_t x = 0; x < grid.columns; ++x) {
            cell(x, y, view);
            ++counter;
            host.Progress(counter);
            host.Poll();
        }
        rowEnd();
        if (host.StopRequested()) break;
    }
    host.Progress(0);
    ReleaseSampleGrid(grid);
}

}  // namespace glyphcast
