#include "render/shape_measure.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <tuple>
#include <utility>

#include "base/utf8.h"
#include "render/terminal_glyph_table.h"

namespace glyphcast {
namespace {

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

// The one code point of a character, or 0 when it is not exactly one.
char32_t OnlyCodePoint(const std::string& character) {
    if (character.empty()) return 0;
    size_t pos = 0;
    const char32_t c = NextCodePoint(character, pos);
    return pos == character.size() ? c : 0;
}

// What draws a glyph into a cell for Measure: whether the character has one, and its coverage
// (0 paper .. 255 ink) over the cell, row after row.
struct CellDrawer {
    std::function<bool(char32_t)> has;
    std::function<std::vector<uint8_t>(char32_t)> draw;
};

CellDrawer FontDrawer(GlyphFont& font, TerminalCell cell, bool smooth) {
    return {[&font](char32_t c) { return font.HasGlyph(c); },
            [&font, cell, smooth](char32_t c) {
                return font.CellCoverage(c, cell.width, cell.height, cell.baseline, smooth);
            }};
}

// The built-in glyphs of the terminal face, drawn in the terminal cell.
CellDrawer BuiltInDrawer() {
    return {[](char32_t c) { return !BuiltInTerminalGlyph(c).empty(); },
            [](char32_t c) {
                const std::span<const uint8_t> glyph = BuiltInTerminalGlyph(c);
                return std::vector<uint8_t>(glyph.begin(), glyph.end());
            }};
}

GlyphShapes Measure(const CellDrawer& drawer, const std::vector<std::string>& characters,
                    TerminalCell cell, int32_t subColumns, int32_t subRows) {
    GlyphShapes shapes;
    shapes.subColumns = subColumns;
    shapes.subRows = subRows;
    if (cell.width <= 0 || cell.height <= 0 || subColumns <= 0 || subRows <= 0) return shapes;
    const auto columnShares = PixelShares(cell.width, subColumns);
    const auto rowShares = PixelShares(cell.height, subRows);
    // Each sub-cell holds (width / subColumns) x (height / subRows) pixels' worth.
    const double subCellArea =
        static_cast<double>(cell.width) * cell.height / (subColumns * subRows);
    std::vector<double> ink(shapes.SubCells());
    const bool wholePixels = cell.width % subColumns == 0 && cell.height % subRows == 0;
    const int32_t binWidth = cell.width / subColumns;
    const int32_t binHeight = cell.height / subRows;
    const float binScale =
        1.0f / (255.0f * static_cast<float>(std::max(1, binWidth) * std::max(1, binHeight)));
    std::vector<int64_t> sums(shapes.SubCells());
    for (const std::string& character : characters) {
        const char32_t c = OnlyCodePoint(character);
        if (c == 0 || (c != U' ' && !drawer.has(c))) continue;
        std::vector<uint8_t> drawn = drawer.draw(c);
        if (drawn.size() != static_cast<size_t>(cell.width) * static_cast<size_t>(cell.height)) {
            drawn.clear();
        }
        shapes.characters.push_back(character);
        if (wholePixels) {
            // Sub-cells of whole pixels: the coverage summed exactly, then scaled once.
            std::fill(sums.begin(), sums.end(), 0);
            for (int32_t y = 0; y < cell.height && !drawn.empty(); ++y) {
                for (int32_t x = 0; x < cell.width; ++x) {
                    sums[static_cast<size_t>((y / binHeight) * subColumns + x / binWidth)] +=
                        drawn[static_cast<size_t>(y) * static_cast<size_t>(cell.width) +
                              static_cast<size_t>(x)];
                }
            }
            for (int64_t sum : sums) shapes.coverage.push_back(static_cast<float>(sum) * binScale);
            continue;
        }
        std::fill(ink.begin(), ink.end(), 0.0);
        for (int32_t y = 0; y < cell.height && !drawn.empty(); ++y) {
            for (int32_t x = 0; x < cell.width; ++x) {
                const uint8_t value =
                    drawn[static_cast<size_t>(y) * static_cast<size_t>(cell.width) +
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

// Every table goes through here: measured once per face, size, cell, grid and set of
// characters in a process, then kept and shared.
std::shared_ptr<const GlyphShapes> MeasureShapesOnce(const std::string& faceKey,
                                                     const CellDrawer& drawer,
                                                     const std::vector<std::string>& characters,
                                                     TerminalCell cell, bool smooth,
                                                     int32_t subColumns, int32_t subRows) {
    using Key = std::tuple<std::string, int32_t, int32_t, int32_t, bool, int32_t, int32_t,
                           std::vector<std::string>>;
    static std::mutex guard;
    static std::map<Key, std::shared_ptr<const GlyphShapes>> kept;
    Key key{faceKey, cell.width, cell.height, cell.baseline,
            smooth,  subColumns, subRows,     characters};
    {
        const std::lock_guard<std::mutex> lock(guard);
        if (const auto found = kept.find(key); found != kept.end()) return found->second;
    }
    auto measured =
        std::make_shared<const GlyphShapes>(Measure(drawer, characters, cell, subColumns, subRows));
    const std::lock_guard<std::mutex> lock(guard);
    return kept.emplace(std::move(key), std::move(measured)).first->second;
}

// The terminal face in the common terminal cell, opened once for the process; the lock
// guards the font, which is not to be drawn with from two threads at once. Both the shape
// matcher and colour cells measure glyphs here: hinted at the size a terminal shows them,
// strokes fall on whole pixels, and the shapes are the ones seen (measured unhinted at a
// large size, the art came out 0.001 to 0.0015 less like the picture at reading distance).
// When the face cannot be loaded, its built-in glyphs of printable ASCII stand in, drawn the
// same way, and standIn says why.
struct KeptTerminalFont {
    KeptTerminalFont()
        : opened(OpenTerminalFontInCell(font, kTerminalCellWidth, kTerminalCellHeight, cell)) {
        if (!opened) {
            standIn = opened.reason();
            cell = TerminalCell{kTerminalCellWidth, kTerminalCellHeight, 0};
        }
    }
    std::mutex lock;
    GlyphFont font;
    TerminalCell cell;
    Outcome opened;
    std::string standIn;

    CellDrawer Drawer() { return opened ? FontDrawer(font, cell, true) : BuiltInDrawer(); }
    std::string Key() const { return opened ? font.FaceKey() : std::string("built-in"); }
};

KeptTerminalFont& TerminalCellFont() {
    static KeptTerminalFont kept;
    return kept;
}

// Shapes of characters drawn by the kept terminal face, measured once per set and grid.
std::shared_ptr<const GlyphShapes> MeasureKept(KeptTerminalFont& kept,
                                               const std::vector<std::string>& characters,
                                               int32_t subColumns, int32_t subRows) {
    return MeasureShapesOnce(kept.Key(), kept.Drawer(), characters, kept.cell, true, subColumns,
                             subRows);
}

}  // namespace

std::shared_ptr<const GlyphShapes> MeasureGlyphShapes(GlyphFont& font,
                                                      const std::vector<std::string>& characters,
                                                      TerminalCell cell, bool smooth,
                                                      int32_t subColumns, int32_t subRows) {
    return MeasureShapesOnce(font.FaceKey(), FontDrawer(font, cell, smooth), characters, cell,
                             smooth, subColumns, subRows);
}

std::string TerminalFontFile() {
    const char* named = std::getenv("GLYPHCAST_TERMINAL_FONT");
    return named != nullptr && *named != '\0' ? named : GLYPHCAST_TERMINAL_FONT_FILE;
}

Outcome OpenTerminalFont(GlyphFont& font, int32_t emPixels, TerminalCell& cell) {
    // The size is given in points at 72 dpi, so that points and pixels agree. The face is read
    // from its file: text never waits on fontconfig, nor depends on its configuration.
    const std::string file = TerminalFontFile();
    if (Outcome opened = font.OpenFile(file, emPixels, 72); !opened) return opened;
    if (font.AdvancePixels('i') != font.AdvancePixels('M')) {
        return Outcome::Failure("the font " + file + " is not fixed-pitch");
    }
    cell.width = std::max(1, font.AdvancePixels('M'));
    cell.height = 2 * cell.width;
    const int32_t line = font.AscenderPixels() + font.DescenderPixels();
    cell.baseline = font.AscenderPixels() + (cell.height - line) / 2;
    return Outcome::Success();
}

Outcome OpenTerminalFontInCell(GlyphFont& font, int32_t cellWidth, int32_t cellHeight,
                               TerminalCell& cell) {
    if (cellWidth <= 0 || cellHeight <= 0) return Outcome::Failure("the cell is empty");
    // Opened large first, so that the advance the size is fitted from is a fine one.
    constexpr int32_t kFitFrom = 64;
    TerminalCell large;
    if (Outcome opened = OpenTerminalFont(font, kFitFrom, large); !opened) return opened;
    if (Outcome fitted = font.FitAdvance(cellWidth); !fitted) return fitted;
    cell.width = cellWidth;
    cell.height = cellHeight;
    const int32_t line = font.AscenderPixels() + font.DescenderPixels();
    cell.baseline = static_cast<int32_t>(
        line > 0 ? std::lround(static_cast<double>(font.AscenderPixels()) * cellHeight / line)
                 : std::lround(0.8 * cellHeight));
    return Outcome::Success();
}

Outcome MeasureTerminalShapes(std::string_view characters, GlyphShapes& shapes) {
    std::vector<std::string> set;
    for (char c : characters) set.emplace_back(1, c);
    KeptTerminalFont& kept = TerminalCellFont();
    const std::lock_guard<std::mutex> lock(kept.lock);
    shapes = *MeasureKept(kept, set, kShapeSubColumns, kShapeSubRows);
    if (!shapes.Complete()) return Outcome::Failure("the font has none of the characters");
    return Outcome::Success();
}

Outcome MeasureCellShapes(const std::vector<std::string>& characters, int32_t subColumns,
                          int32_t subRows, GlyphShapes& shapes) {
    if (subColumns <= 0 || subRows <= 0) return Outcome::Failure("the cell cannot be divided so");
    KeptTerminalFont& kept = TerminalCellFont();
    const std::lock_guard<std::mutex> lock(kept.lock);
    shapes = *MeasureKept(kept, characters, subColumns, subRows);
    if (!shapes.Complete()) return Outcome::Failure("the font has none of the characters");
    return Outcome::Success();
}

std::vector<unsigned char> TerminalGlyphCoverage(const std::string& character) {
    const char32_t c = OnlyCodePoint(character);
    KeptTerminalFont& kept = TerminalCellFont();
    const std::lock_guard<std::mutex> lock(kept.lock);
    const CellDrawer drawer = kept.Drawer();
    if (c == 0 || (c != U' ' && !drawer.has(c))) return {};
    return drawer.draw(c);
}

std::string TerminalFontStandIn() {
    KeptTerminalFont& kept = TerminalCellFont();
    const std::lock_guard<std::mutex> lock(kept.lock);
    return kept.standIn;
}

}  // namespace glyphcast
