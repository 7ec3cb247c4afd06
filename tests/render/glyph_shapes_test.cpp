// Characters chosen by shape and by tone, with the shapes measured from the terminal face.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "convert/ascii_document.h"
#include "convert/cell_matcher.h"
#include "convert/glyph_shapes.h"
#include "render/image_writers.h"
#include "render/shape_measure.h"
#include "render/terminal_glyph_table.h"
#include "render_test_support.h"

namespace glyphcast {
namespace {

// Made-up cells are drawn on 16 x 32 pixels each (a terminal cell's shape).
constexpr int kWidth = 16;
constexpr int kHeight = 32;
using Drawing = std::function<bool(int x, int y)>;  // true: ink

class GlyphShapesTest : public testing_support::TempFolderTest {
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
    static const GlyphShapes* shapes_;
};
const GlyphShapes* GlyphShapesTest::shapes_ = nullptr;

TEST_F(GlyphShapesTest, TheFontGivesEveryCharacterItsInk) {
    ASSERT_TRUE(shapes_->Complete());
    EXPECT_EQ(shapes_->characters, CharactersOf(PrintableAscii()));
    const auto index = [](char c) { return static_cast<size_t>(c - ' '); };
    EXPECT_EQ(shapes_->MeanInk(index(' ')), 0.0f);
    // A full stop inks only the lower half; a caret only the upper; a bar both outer columns
    // alike.
    const auto rowInk = [](char c, int32_t row) {
        float sum = 0;
        const auto cell = shapes_->Of(static_cast<size_t>(c - ' '));
        for (int32_t x = 0; x < shapes_->subColumns; ++x) {
            sum += cell[static_cast<size_t>(row * shapes_->subColumns + x)];
        }
        return sum;
    };
    const int32_t last = shapes_->subRows - 1;
    EXPECT_GT(rowInk('.', last - 1) + rowInk('.', last), 0.05f);
    EXPECT_EQ(rowInk('.', 0) + rowInk('.', 1), 0.0f);
    EXPECT_GT(rowInk('^', 0) + rowInk('^', 1), 0.05f);
    EXPECT_EQ(rowInk('^', last - 1) + rowInk('^', last), 0.0f);
    const auto bar = shapes_->Of(index('|'));
    EXPECT_NEAR(bar[0], bar[static_cast<size_t>(shapes_->subColumns - 1)], 0.02f);
    // More strokes, more ink.
    EXPECT_GT(shapes_->MeanInk(index('@')), shapes_->MeanInk(index(':')));
    EXPECT_GT(shapes_->MeanInk(index('M')), shapes_->MeanInk(index('i')));
}

TEST_F(GlyphShapesTest, CellsGetTheCharacterAPersonWouldPick) {
    // A drawing of black strokes on white paper: each made-up cell with blank cells around
    // it, converted as the converter does, one character per cell.
    const struct {
        const char* name;
        Drawing ink;
        std::string picks;  // any of these is right
    } cases[] = {
        {"vertical line", [](int x, int) { return x >= 7 && x <= 9; }, "|"},
        {"horizontal line", [](int, int y) { return y >= 16 && y <= 18; }, "-"},
        {"rising diagonal", [](int x, int y) { return std::abs((kWidth - 1 - x) * 2 - y) <= 3; },
         "/"},
        {"falling diagonal", [](int x, int y) { return std::abs(x * 2 - y) <= 3; }, "\\"},
        {"corner",
         [](int x, int y) {
             return (x >= 2 && x <= 5 && y >= 4 && y <= 27) ||
                    (y >= 24 && y <= 27 && x >= 2 && x <= 14);
         },
         "L"},
        {"empty", [](int, int) { return false; }, " "},
        {"full", [](int, int) { return true; }, ""},
    };
    const int count = static_cast<int>(std::size(cases));
    const int columns = 2 * count + 1;
    std::vector<Colour> pixels;
    for (int y = 0; y < 3 * kHeight; ++y) {
        for (int x = 0; x < columns * kWidth; ++x) {
            const int column = x / kWidth;
            const bool drawn = y / kHeight == 1 && column % 2 == 1 &&
                               cases[column / 2].ink(x % kWidth, y % kHeight);
            pixels.push_back(drawn ? MakeColour(0, 0, 0) : MakeColour(255, 255, 255));
        }
    }
    const std::string picture = Path("cells.bmp");
    ASSERT_TRUE(
        SavePictureFile(testing_support::MakePicture(columns * kWidth, 3 * kHeight, pixels).View(),
                        picture, kBmpWriter, 7));

    DocumentSettings settings;
    settings.sample.characters = GridRequest{columns, 3, false, 0.5};
    settings.sample.matcher =
        std::make_shared<const CellMatcher>(*shapes_, CharacterChoice::kShape);
    testing_support::FixedHost host;
    ASSERT_TRUE(WriteAsciiDocument(Path("cells.txt"), picture, settings,
                                   ConversionMode::kMonochrome, AsciiTarget::kText, host));
    const std::string text = ReadText(Path("cells.txt"));
    const size_t line = static_cast<size_t>(columns) + 2;
    ASSERT_EQ(text.size(), 3 * line) << text;
    EXPECT_EQ(text.substr(0, static_cast<size_t>(columns)), std::string(columns, ' '));
    EXPECT_EQ(text.substr(2 * line, static_cast<size_t>(columns)), std::string(columns, ' '));
    for (int i = 0; i + 1 < count; ++i) {
        const char picked = text[line + static_cast<size_t>(2 * i + 1)];
        EXPECT_NE(cases[i].picks.find(picked), std::string::npos)
            << cases[i].name << " gave '" << picked << "', not one of \"" << cases[i].picks
            << "\" in " << text.substr(line, static_cast<size_t>(columns));
    }
    // A full cell takes one of the densest characters: at least nine tenths of the most ink.
    const char full = text[line + static_cast<size_t>(2 * count - 1)];
    const CellMatcher matcher(*shapes_, CharacterChoice::kShape);
    EXPECT_GE(shapes_->MeanInk(static_cast<size_t>(full - ' ')), 0.9f * matcher.MaxInk())
        << "a full cell gave '" << full << "'";
}

TEST_F(GlyphShapesTest, ToneNeverGetsLighterAsTheCellDarkens) {
    for (const std::string& set : {PrintableAscii(), std::string(" .:-=+*#%@")}) {
        GlyphShapes subset;
        ASSERT_TRUE(MeasureTerminalShapes(set, subset));
        const CellMatcher matcher(subset, CharacterChoice::kTone);
        float previous = -1;
        std::string used;
        for (int step = 0; step <= 200; ++step) {
            const float target = matcher.MaxInk() * static_cast<float>(step) / 200.0f;
            const std::vector<float> cell(subset.SubCells(), target);
            const char c = matcher.Match(cell);
            const float ink = subset.MeanInk(subset.IndexOf(std::string(1, c)));
            EXPECT_GE(ink, previous) << "'" << c << "' at step " << step;
            previous = ink;
            if (used.find(c) == std::string::npos) used += c;
        }
        // Paper is the blank, the darkest tone the densest character; the way between uses
        // many characters of the set, not a handful.
        EXPECT_EQ(used.front(), ' ');
        EXPECT_EQ(previous, matcher.MaxInk());
        EXPECT_GE(used.size(), std::min<size_t>(set.size(), 12)) << used;
    }
}

TEST_F(GlyphShapesTest, TheTableFindsTheShapeTryingEveryCharacterWould) {
    const CellMatcher matcher(*shapes_, CharacterChoice::kShape);
    uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
    };
    // Random cells, brighter and darker than any glyph, and every glyph's own shape.
    for (int trial = 0; trial < 3000; ++trial) {
        std::vector<float> cell(shapes_->SubCells());
        const float scale = matcher.MaxInk() * (trial % 3 == 0 ? 3.0f : 1.2f);
        for (float& v : cell) v = next() * scale;
        ASSERT_EQ(matcher.NearestShape(cell), matcher.NearestShapeByScan(cell)) << trial;
    }
    for (size_t i = 0; i < shapes_->characters.size(); ++i) {
        const std::vector<float> own(shapes_->Of(i).begin(), shapes_->Of(i).end());
        EXPECT_EQ(matcher.NearestShape(own), matcher.NearestShapeByScan(own));
    }
}

// The quick search works in a space turned onto the table's own principal axes and bounds
// distances by their first terms; small or degenerate tables make such a space odd. Sets a
// user may give (few characters, the same shape twice, shapes lying on one line, a single
// character) must still answer as trying every character does, ties to the earlier
// character included: for random cells, each glyph's own shape and the points half way
// between two glyphs.
TEST_F(GlyphShapesTest, TheQuickSearchAgreesWithTheScanOnSmallAndDegenerateSets) {
    auto subset = [](const std::string& characters) {
        GlyphShapes table;
        table.subColumns = shapes_->subColumns;
        table.subRows = shapes_->subRows;
        for (const char c : characters) {
            const size_t i = shapes_->IndexOf(std::string(1, c));
            table.characters.push_back(std::string(1, c));
            table.coverage.insert(table.coverage.end(), shapes_->Of(i).begin(),
                                  shapes_->Of(i).end());
        }
        return table;
    };
    GlyphShapes twice = subset(" .-|//#");
    twice.characters[5] = "x";  // '/' again, under another character: ties go to '/'
    const std::vector<float> slash(twice.Of(4).begin(), twice.Of(4).end());
    GlyphShapes line;  // greys of one pattern: every point on one line through the blank
    line.subColumns = shapes_->subColumns;
    line.subRows = shapes_->subRows;
    for (int level = 0; level < 5; ++level) {
        line.characters.push_back(std::string(1, static_cast<char>('a' + level)));
        for (size_t k = 0; k < line.SubCells(); ++k) {
            line.coverage.push_back(0.2f * static_cast<float>(level) * static_cast<float>(k % 3) /
                                    2.0f);
        }
    }
    struct Set {
        const char* what;
        GlyphShapes table;
    };
    const Set sets[] = {
        {"a ramp", subset(" .:-=+*#%@")},
        {"strokes", subset("|/-\\_")},
        {"two", subset(" #")},
        {"one", subset("@")},
        {"the same shape twice", twice},
        {"shapes on one line", line},
    };
    uint32_t state = 777;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
    };
    for (const Set& set : sets) {
        const CellMatcher matcher(set.table, CharacterChoice::kShape);
        const size_t count = set.table.characters.size();
        std::vector<std::vector<float>> cells;
        for (int trial = 0; trial < 400; ++trial) {
            std::vector<float> cell(set.table.SubCells());
            for (float& v : cell) v = next() * (trial % 2 == 0 ? 1.0f : 0.3f);
            cells.push_back(cell);
        }
        for (size_t i = 0; i < count; ++i) {
            for (size_t j = i; j < count; ++j) {
                std::vector<float> between(set.table.SubCells());
                for (size_t k = 0; k < between.size(); ++k) {
                    between[k] = 0.5f * (set.table.Of(i)[k] + set.table.Of(j)[k]);
                }
                cells.push_back(between);
            }
        }
        for (const std::vector<float>& cell : cells) {
            ASSERT_EQ(matcher.NearestShape(cell), matcher.NearestShapeByScan(cell)) << set.what;
        }
        for (size_t i = 0; i < count; ++i) {
            const std::vector<float> own(set.table.Of(i).begin(), set.table.Of(i).end());
            const size_t found = matcher.NearestShape(own);
            EXPECT_EQ(set.table.Of(found)[0], own[0]) << set.what << ", glyph " << i;
            EXPECT_LE(found, i) << set.what;  // itself, or an earlier glyph of the same shape
        }
    }
    const CellMatcher twins(twice, CharacterChoice::kShape);
    EXPECT_EQ(twins.Match(slash), '/');
}

TEST(ShapeMeasureTest, ATableIsMeasuredOncePerFaceSizeAndCellAndKept) {
    GlyphFont first;
    GlyphFont second;
    GlyphFont smaller;
    TerminalCell cell;
    TerminalCell sameCell;
    TerminalCell smallerCell;
    ASSERT_TRUE(OpenTerminalFont(first, 32, cell));
    ASSERT_TRUE(OpenTerminalFont(second, 32, sameCell));
    ASSERT_TRUE(OpenTerminalFont(smaller, 20, smallerCell));
    const std::vector<std::string> set = CharactersOf(" |-/#@");
    const auto measure = [&set](GlyphFont& font, TerminalCell at) {
        return MeasureGlyphShapes(font, set, at, true, kShapeSubColumns, kShapeSubRows);
    };
    const auto kept = measure(first, cell);
    ASSERT_TRUE(kept->Complete());
    // The same face at the same size in the same cell: the table already measured, even
    // through another font object.
    EXPECT_EQ(measure(first, cell), kept);
    EXPECT_EQ(measure(second, sameCell), kept);
    // Another size, another cell or another grid is measured anew, and measures otherwise.
    const auto resized = measure(smaller, smallerCell);
    EXPECT_NE(resized, kept);
    EXPECT_NE(resized->coverage, kept->coverage);
    TerminalCell lower = cell;
    lower.baseline += 3;
    const auto moved = measure(first, lower);
    EXPECT_NE(moved->coverage, kept->coverage);
    const auto coarse = MeasureGlyphShapes(first, set, cell, true, 2, 4);
    EXPECT_EQ(coarse->coverage.size(), set.size() * 8);
}

TEST(ShapeMeasureTest, ACellsInkDoesNotDependOnHowItIsDivided) {
    // Sub-cells of whole pixels and sub-cells that split pixels must share the same ink out:
    // the whole cell's mean is the same on every grid.
    GlyphFont font;
    TerminalCell cell;
    ASSERT_TRUE(OpenTerminalFont(font, 24, cell));
    const std::vector<std::string> set = CharactersOf(PrintableAscii());
    const struct {
        int32_t width;
        int32_t height;
    } cells[] = {{8, 16}, {9, 18}, {cell.width, cell.height}};
    const struct {
        int32_t columns;
        int32_t rows;
    } grids[] = {{1, 1}, {2, 4}, {3, 6}, {4, 8}, {5, 7}};
    for (const auto& size : cells) {
        const TerminalCell at{size.width, size.height, cell.baseline * size.height / cell.height};
        const auto whole = MeasureGlyphShapes(font, set, at, true, 1, 1);
        ASSERT_TRUE(whole->Complete());
        for (const auto& grid : grids) {
            const auto divided = MeasureGlyphShapes(font, set, at, true, grid.columns, grid.rows);
            ASSERT_EQ(divided->characters, whole->characters);
            for (size_t i = 0; i < set.size(); ++i) {
                EXPECT_NEAR(divided->MeanInk(i), whole->MeanInk(i), 1e-5)
                    << "'" << set[i] << "' in " << size.width << " x " << size.height << " on "
                    << grid.columns << " x " << grid.rows;
            }
        }
    }
}

TEST(ShapeMeasureTest, CharactersTheFaceLacksAreLeftOut) {
    // A private-use character of the last plane: no terminal face draws it.
    const std::string absent = "\xF4\x8F\xBF\xBD";
    GlyphShapes shapes;
    ASSERT_TRUE(MeasureCellShapes({" ", absent, "|"}, kCellSubColumns, kCellSubRows, shapes));
    EXPECT_EQ(shapes.characters, (std::vector<std::string>{" ", "|"}));
    EXPECT_TRUE(shapes.Complete());
    EXPECT_FALSE(MeasureCellShapes({absent}, kCellSubColumns, kCellSubRows, shapes));
    EXPECT_TRUE(TerminalGlyphCoverage(absent).empty());
    EXPECT_EQ(TerminalGlyphCoverage("|").size(),
              static_cast<size_t>(kTerminalCellWidth * kTerminalCellHeight));
}

TEST(ShapeMeasureTest, TheMatcherAnswersOnlyFromATableOfSingleBytes) {
    // Colour cells' characters may be several bytes; text is one byte a cell, so a matcher
    // over such a table must not answer with the first byte of one.
    GlyphShapes blocks;
    ASSERT_TRUE(MeasureCellShapes(CharactersOf(" \xE2\x96\x80\xE2\x96\x88"), kCellSubColumns,
                                  kCellSubRows, blocks));
    ASSERT_EQ(blocks.characters.size(), 3u);
    const std::vector<float> full(blocks.SubCells(), 1.0f);
    for (CharacterChoice choice : {CharacterChoice::kShape, CharacterChoice::kTone}) {
        EXPECT_EQ(CellMatcher(blocks, choice).Match(full), ' ');
    }
    GlyphShapes ascii;
    ASSERT_TRUE(MeasureCellShapes(CharactersOf(" .#"), kCellSubColumns, kCellSubRows, ascii));
    EXPECT_EQ(CellMatcher(ascii, CharacterChoice::kShape).Match(full), '#');
}

// The glyphs the program carries for a machine without the terminal face are the face's own,
// drawn in the same cell: shapes measured with either are the same.
TEST(TerminalGlyphTableTest, TheBuiltInGlyphsAreTheFacesOwn) {
    ASSERT_EQ(TerminalFontStandIn(), "") << "the face itself must load here";
    for (char32_t c = U' '; c <= U'~'; ++c) {
        const std::vector<unsigned char> drawn =
            TerminalGlyphCoverage(std::string(1, static_cast<char>(c)));
        const std::span<const uint8_t> carried = BuiltInTerminalGlyph(c);
        ASSERT_EQ(drawn.size(), carried.size()) << static_cast<char>(c);
        EXPECT_TRUE(std::equal(drawn.begin(), drawn.end(), carried.begin()))
            << static_cast<char>(c);
    }
    EXPECT_TRUE(BuiltInTerminalGlyph(U'\x7f').empty());
    EXPECT_TRUE(BuiltInTerminalGlyph(U'\u00e9').empty());
}

}  // namespace
}  // namespace glyphcast
