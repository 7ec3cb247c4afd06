// Thin strokes on paper drawn with characters of the stroke's own weight: lines, corners and
// crossings of 1, 2 and 3 pixels in cells of a terminal's 8 x 16 pixels, matched by shape
// against the terminal face's measured glyphs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "convert/ascii_document.h"
#include "convert/cell_matcher.h"
#include "convert/glyph_shapes.h"
#include "render/image_writers.h"
#include "render/shape_measure.h"
#include "render_test_support.h"

namespace glyphcast {
namespace {

constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;
constexpr int kColumns = 12;
constexpr int kRows = 8;

// How much of the pixel at (x, y) a drawing inks, 0 .. 1.
using Drawing = std::function<double(int x, int y)>;

// An upright stroke `weight` pixels wide whose left edge is at x = left, over rows top .. bottom
// (pixels, inclusive).
Drawing Upright(int left, int weight, int top = 0, int bottom = kRows * kCellHeight - 1) {
    return [=](int x, int y) { return x >= left && x < left + weight && y >= top && y <= bottom; };
}
Drawing Level(int topEdge, int weight, int from = 0, int to = kColumns * kCellWidth - 1) {
    return
        [=](int x, int y) { return y >= topEdge && y < topEdge + weight && x >= from && x <= to; };
}
// A straight stroke through (x0, y0) and (x1, y1) of `weight` pixels, smoothed at its edges as
// a drawing program draws it: a pixel is inked by the share of it within the stroke.
Drawing Slant(double x0, double y0, double x1, double y1, double weight) {
    return [=](int x, int y) {
        const double dx = x1 - x0;
        const double dy = y1 - y0;
        const double length = std::hypot(dx, dy);
        const double px = x + 0.5 - x0;
        const double py = y + 0.5 - y0;
        const double along = (px * dx + py * dy) / length;
        if (along < 0 || along > length) return 0.0;
        const double across = std::abs(px * dy - py * dx) / length;
        return std::clamp(weight / 2 + 0.5 - across, 0.0, 1.0);
    };
}
Drawing Both(Drawing a, Drawing b) {
    return [=](int x, int y) { return std::max(a(x, y), b(x, y)); };
}

class ThinStrokesTest : public testing_support::TempFolderTest {
  protected:
    static void SetUpTestSuite() {
        GlyphShapes measured;
        ASSERT_TRUE(MeasureTerminalShapes(PrintableAscii(), measured));
        shapes_ = new GlyphShapes(measured);
    }
    static void TearDownTestSuite() {
        delete shapes_;
        shapes_ = nullptr;
    }

    // The drawing, black on white, converted as the converter does to kColumns x kRows cells:
    // the text's rows.
    std::vector<std::string> Convert(const Drawing& ink) {
        std::vector<Colour> pixels;
        for (int y = 0; y < kRows * kCellHeight; ++y) {
            for (int x = 0; x < kColumns * kCellWidth; ++x) {
                const auto v = static_cast<uint32_t>(std::lround(255 * (1 - ink(x, y))));
                pixels.push_back(MakeColour(v, v, v));
            }
        }
        const std::string picture = Path("strokes.bmp");
        EXPECT_TRUE(SavePictureFile(
            testing_support::MakePicture(kColumns * kCellWidth, kRows * kCellHeight, pixels).View(),
            picture, kBmpWriter, 7));
        DocumentSettings settings;
        settings.sample.characters = GridRequest{kColumns, kRows, false, 0.5};
        settings.sample.matcher =
            std::make_shared<const CellMatcher>(*shapes_, CharacterChoice::kShape);
        testing_support::FixedHost host;
        EXPECT_TRUE(WriteAsciiDocument(Path("strokes.txt"), picture, settings,
                                       ConversionMode::kMonochrome, AsciiTarget::kText, host));
        std::vector<std::string> rows;
        const std::string text = ReadText(Path("strokes.txt"));
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find('\n', at);
            std::string row = text.substr(at, end - at);
            if (!row.empty() && row.back() == '\r') row.pop_back();
            rows.push_back(row);
            if (end == std::string::npos) break;
            at = end + 1;
        }
        return rows;
    }

    // The mean ink of a character as the face draws it.
    static float InkOf(char c) { return shapes_->MeanInk(shapes_->IndexOf(std::string(1, c))); }
    // The share of cell (column, row) a drawing inks.
    static double CellInk(const Drawing& ink, int column, int row) {
        double sum = 0;
        for (int y = row * kCellHeight; y < (row + 1) * kCellHeight; ++y) {
            for (int x = column * kCellWidth; x < (column + 1) * kCellWidth; ++x) sum += ink(x, y);
        }
        return sum / (kCellWidth * kCellHeight);
    }

    static const GlyphShapes* shapes_;
};
const GlyphShapes* ThinStrokesTest::shapes_ = nullptr;

// Characters a person draws a stroke of each direction with. A direction's characters are
// asked for where the densest of them has at least two thirds of the stroke's ink in the cell,
// as the face measures them: a heavier stroke (3 px upright in an 8 px cell has more ink than
// any character) is drawn by its ink, and only the bound on ink below is asked of it. Level
// strokes are held to that bound alone (no direction given below): the refinement's blurred
// views do not tell a level line from a row of '"' or ';' of the same ink.
const std::string kUpright = "|!lI[]1";
const std::string kRising = "/";

struct Cell {
    int column;
    int row;
    const std::string* picks;  // null: only the bound on ink
};

TEST_F(ThinStrokesTest, StrokesAreDrawnWithCharactersOfTheirDirectionAndWeight) {
    struct Case {
        std::string name;
        Drawing ink;
        std::vector<Cell> cells;
    };
    std::vector<Case> cases;
    for (const int weight : {1, 2, 3}) {
        const std::string w = std::to_string(weight) + " px ";
        // An upright line down the middle of column 5, a level one across the middle of row 3.
        const int left = 5 * kCellWidth + (kCellWidth - weight) / 2;
        const int top = 3 * kCellHeight + kCellHeight / 2 - weight / 2;
        std::vector<Cell> down;
        std::vector<Cell> across;
        for (int row = 1; row + 1 < kRows; ++row) down.push_back({5, row, &kUpright});
        for (int column = 1; column + 1 < kColumns; ++column)
            across.push_back({column, 3, nullptr});
        cases.push_back({w + "upright line", Upright(left, weight), down});
        cases.push_back({w + "level line", Level(top, weight), across});
        // A rising slant as steep as the cells are tall: corner to corner of one cell a row.
        std::vector<Cell> slant;
        for (int row = 1; row + 1 < kRows; ++row)
            slant.push_back({kRows - 1 - row + 2, row, &kRising});
        cases.push_back(
            {w + "rising slant",
             Slant(2 * kCellWidth, kRows * kCellHeight, (kRows + 2) * kCellWidth, 0, weight),
             slant});
        // A corner: down column 2 from row 1 to row 5, then along row 5 to column 9; the legs
        // away from the corner keep their direction.
        const int cornerLeft = 2 * kCellWidth + (kCellWidth - weight) / 2;
        const int cornerTop = 5 * kCellHeight + kCellHeight / 2 - weight / 2;
        cases.push_back({w + "corner",
                         Both(Upright(cornerLeft, weight, kCellHeight, cornerTop + weight - 1),
                              Level(cornerTop, weight, cornerLeft, 10 * kCellWidth - 1)),
                         {{2, 2, &kUpright}, {2, 3, &kUpright}, {5, 5, nullptr}, {7, 5, nullptr}}});
        // Two lines crossing in cell (5, 3): away from the crossing each keeps its direction.
        cases.push_back({w + "crossing",
                         Both(Upright(left, weight), Level(top, weight)),
                         {{5, 1, &kUpright}, {5, 6, &kUpright}, {2, 3, nullptr}, {9, 3, nullptr}}});
    }
    int asked = 0;
    for (const Case& c : cases) {
        const std::vector<std::string> rows = Convert(c.ink);
        ASSERT_EQ(rows.size(), static_cast<size_t>(kRows)) << c.name;
        std::string drawn;
        for (const std::string& row : rows) drawn += "\n" + row;
        for (const Cell& cell : c.cells) {
            const char picked =
                rows[static_cast<size_t>(cell.row)][static_cast<size_t>(cell.column)];
            float densest = 0;
            if (cell.picks != nullptr) {
                for (const char p : *cell.picks) densest = std::max(densest, InkOf(p));
            }
            if (cell.picks != nullptr && 1.5 * densest >= CellInk(c.ink, cell.column, cell.row)) {
                ++asked;
                EXPECT_NE(cell.picks->find(picked), std::string::npos)
                    << c.name << ": cell " << cell.column << ", " << cell.row << " is '" << picked
                    << "', not one of \"" << *cell.picks << "\"" << drawn;
            }
            // Never much darker than the stroke itself: a thin line is not drawn in full ink.
            EXPECT_LE(InkOf(picked), 2 * CellInk(c.ink, cell.column, cell.row) + 0.02)
                << c.name << ": cell " << cell.column << ", " << cell.row << " is '" << picked
                << "'" << drawn;
        }
    }
    // Every 1 px upright and rising stroke is light enough to be asked for its direction.
    EXPECT_GE(asked, 16);
}

}  // namespace
}  // namespace glyphcast
