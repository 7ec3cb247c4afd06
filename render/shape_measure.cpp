#include "render/shape_measure.h"

#include <algorithm>
#include <vector>

namespace glyphcast {
namespace {

// Large enough that a sub-cell spans many pixels, so hinting at this size says little about
// the glyph's shape at any other.
constexpr int32_t kMeasureEmPixels = 32;

// How much pixel i of n overlaps each of parts equal parts of [0, n), as weights that sum to 1
// per pixel: (part, weight) pairs, at most two per pixel of a cell wider than its parts.
struct Share {
    int32_t part;
    double weight;
};
std::vector<std::vector<Share>> PixelShares(int32_t pixels, int32_t parts) {
    std::vector<std::vector<Share>> shares(static_cast<size_t>(pixels));
    for (int32_t i = 0; i < pixels; ++i) {
        // Pixel i covers [i, i + 1); part p covers [p * pixels / parts, (p + 1) * ...).
        for (int32_t p = 0; p < parts; ++p) {
            const double from = std::max<double>(i, static_cast<double>(p) * pixels / parts);
            const double to = std::min<double>(i + 1, static_cast<double>(p + 1) * pixels / parts);
            if (to > from) shares[static_cast<size_t>(i)].push_back(Share{p, to - from});
        }
    }
    return shares;
}

}  // namespace

GlyphShapes MeasureGlyphShapes(GlyphFont& font, std::string_view characters, int32_t cellWidth,
                               int32_t cellHeight, int32_t baseline, bool smooth,
                               int32_t subColumns, int32_t subRows) {
    GlyphShapes shapes;
    shapes.subColumns = subColumns;
    shapes.subRows = subRows;
    if (cellWidth <= 0 || cellHeight <= 0 || subColumns <= 0 || subRows <= 0) return shapes;
    const auto columnShares = PixelShares(cellWidth, subColumns);
    const auto rowShares = PixelShares(cellHeight, subRows);
    // Each sub-cell holds (cellWidth / subColumns) x (cellHeight / subRows) pixels' worth.
    const double subCellArea = static_cast<double>(cellWidth) * cellHeight / (subColumns * subRows);
    shapes.characters = std::string(characters);
    shapes.coverage.reserve(characters.size() * shapes.SubCells());
    std::vector<double> ink(shapes.SubCells());
    for (char c : characters) {
        const std::vector<uint8_t> cell = font.CellCoverage(
            static_cast<unsigned char>(c), cellWidth, cellHeight, baseline, smooth);
        std::fill(ink.begin(), ink.end(), 0.0);
        for (int32_t y = 0; y < cellHeight && !cell.empty(); ++y) {
            for (int32_t x = 0; x < cellWidth; ++x) {
                const uint8_t value = cell[static_cast<size_t>(y) * static_cast<size_t>(cellWidth) +
                                           static_cast<size_t>(x)];
                if (value == 0) continue;
                for (const Share& row : rowShares[static_cast<size_t>(y)]) {
                    for (const Share& column : columnShares[static_cast<size_t>(x)]) {
                        ink[static_cast<size_t>(row.part * subColumns + column.part)] +=
                            value / 255.0 * row.weight * column.weight;
                    }
                }
            }
        }
        for (double v : ink) shapes.coverage.push_back(static_cast<float>(v / subCellArea));
    }
    return shapes;
}

Outcome OpenTerminalFont(GlyphFont& font, int32_t emPixels, TerminalCell& cell) {
    // The size is given in points at 72 dpi, so that points and pixels agree.
    Outcome opened = font.Open(emPixels, 72, kTerminalFontPattern);
    // fontconfig answers every name with some face; one whose 'i' and 'M' differ in width is
    // no terminal's face, so any monospace face is taken instead.
    if (!opened || font.AdvancePixels('i') != font.AdvancePixels('M')) {
        opened = font.Open(emPixels, 72, "monospace");
    }
    if (!opened) return opened;
    cell.width = std::max(1, font.AdvancePixels('M'));
    cell.height = 2 * cell.width;
    const int32_t line = font.AscenderPixels() + font.DescenderPixels();
    cell.baseline = font.AscenderPixels() + (cell.height - line) / 2;
    return Outcome::Success();
}

Outcome MeasureTerminalShapes(std::string_view characters, GlyphShapes& shapes) {
    GlyphFont font;
    TerminalCell cell;
    Outcome opened = OpenTerminalFont(font, kMeasureEmPixels, cell);
    if (!opened) return opened;
    shapes = MeasureGlyphShapes(font, characters, cell.width, cell.height, cell.baseline, true);
    return Outcome::Success();
}

}  // namespace glyphcast
