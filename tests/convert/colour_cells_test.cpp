// Colour cells: cells drawn from the font's own shapes in two colours are fitted back to that
// character and those colours; no cell shows more contrast than the picture has there; flat
// areas keep their colour; a palette is kept to and fitted as a pair.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "convert/colour_cells.h"
#include "render/shape_measure.h"

namespace glyphcast {
namespace {

double ToLinear(uint32_t level) {
    const double v = level / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
uint32_t ToLevel(double linear) {
    const double v =
        linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
}

// The sub-cells of one cell showing the shape in foreground on background, as light mixes.
std::vector<Colour> Drawn(const GlyphShapes& shapes, size_t glyph, Colour fg, Colour bg) {
    std::vector<Colour> pixels;
    for (float cover : shapes.Of(glyph)) {
        auto mix = [cover](uint32_t f, uint32_t b) {
            return ToLevel(ToLinear(b) + cover * (ToLinear(f) - ToLinear(b)));
        };
        pixels.push_back(MakeColour(mix(RedOf(fg), RedOf(bg)), mix(GreenOf(fg), GreenOf(bg)),
                                    mix(BlueOf(fg), BlueOf(bg))));
    }
    return pixels;
}

// Near in linear light: a thin glyph's colour is found from little ink, so the 8-bit
// rounding of the picture moves it by more levels where the levels lie close in light.
void ExpectNear(Colour got, Colour want, const std::string& what) {
    EXPECT_NEAR(ToLinear(RedOf(got)), ToLinear(RedOf(want)), 0.02) << what;
    EXPECT_NEAR(ToLinear(GreenOf(got)), ToLinear(GreenOf(want)), 0.02) << what;
    EXPECT_NEAR(ToLinear(BlueOf(got)), ToLinear(BlueOf(want)), 0.02) << what;
}

TEST(ColourCellsTest, ACellDrawnFromAGlyphIsFittedBackToIt) {
    const struct {
        std::string characters;
        std::string drawn;
    } cases[] = {
        {"", "|"},
        {"", "-"},
        {"", "/"},
        {"", "o"},
        {"", "#"},
        {" \xE2\x96\x80\xE2\x96\x84\xE2\x96\x8C\xE2\x96\x90", "\xE2\x96\x80"},  // upper half
        {" \xE2\x96\x80\xE2\x96\x84\xE2\x96\x8C\xE2\x96\x90", "\xE2\x96\x90"},  // right half
    };
    const Colour fg = MakeColour(230, 40, 20);
    const Colour bg = MakeColour(10, 60, 200);
    for (const auto& c : cases) {
        GlyphShapes shapes;
        const std::vector<std::string> set =
            CharactersOf(c.characters.empty() ? PrintableAscii() : c.characters);
        if (!MeasureCellShapes(set, kCellSubColumns, kCellSubRows, shapes)) {
            GTEST_SKIP() << "no monospace font";
        }
        const size_t glyph = shapes.IndexOf(c.drawn);
        ASSERT_LT(glyph, shapes.characters.size()) << c.drawn;
        const std::vector<Colour> pixels = Drawn(shapes, glyph, fg, bg);
        const std::vector<FittedCell> cells =
            FitColourCells(pixels.data(), 1, 1, shapes, ColourDepth::kTrue);
        ASSERT_EQ(cells.size(), 1u);
        EXPECT_EQ(shapes.characters[cells[0].character], c.drawn);
        ExpectNear(cells[0].foreground, fg, c.drawn + " foreground");
        ExpectNear(cells[0].background, bg, c.drawn + " background");
    }
}

TEST(ColourCellsTest, NoCellShowsMoreContrastThanThePictureHasThere) {
    GlyphShapes shapes;
    if (!MeasureCellShapes(CharactersOf(PrintableAscii()), kCellSubColumns, kCellSubRows, shapes)) {
        GTEST_SKIP() << "no monospace font";
    }
    // Skin-like tone with a faint texture (a few levels), and a few cells of strong detail.
    const int32_t columns = 12;
    const int32_t rows = 6;
    const int32_t width = columns * shapes.subColumns;
    const int32_t height = rows * shapes.subRows;
    std::vector<Colour> pixels;
    uint32_t seed = 7;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            const uint32_t noise = (seed >> 16) % 7;
            const bool detail = x / shapes.subColumns == 3 && (x + y) % 3 == 0;
            pixels.push_back(detail ? MakeColour(20, 20, 30)
                                    : MakeColour(200 + noise, 150 + noise, 120 + noise / 2));
        }
    }
    const std::vector<FittedCell> cells =
        FitColourCells(pixels.data(), columns, rows, shapes, ColourDepth::kTrue);
    ASSERT_EQ(cells.size(), static_cast<size_t>(columns * rows));
    for (int32_t cy = 0; cy < rows; ++cy) {
        for (int32_t cx = 0; cx < columns; ++cx) {
            const FittedCell& cell = cells[static_cast<size_t>(cy * columns + cx)];
            float least = 1, most = 0;
            for (float cover : shapes.Of(cell.character)) {
                least = std::min(least, cover);
                most = std::max(most, cover);
            }
            const auto channel = [](Colour c, int i) { return (c >> (8 * i)) & 0xFF; };
            for (int i = 0; i < 3; ++i) {
                double low = 1, high = 0;
                for (int32_t sy = 0; sy < shapes.subRows; ++sy) {
                    for (int32_t sx = 0; sx < shapes.subColumns; ++sx) {
                        const Colour p = pixels[static_cast<size_t>(
                            (cy * shapes.subRows + sy) * width + cx * shapes.subColumns + sx)];
                        low = std::min(low, ToLinear(channel(p, i)));
                        high = std::max(high, ToLinear(channel(p, i)));
                    }
                }
                const double shown =
                    (most - least) * std::abs(ToLinear(channel(cell.foreground, i)) -
                                              ToLinear(channel(cell.background, i)));
                // The 8-bit rounding of both colours may add a little.
                EXPECT_LE(shown, high - low + 0.01) << cx << "," << cy << " channel " << i;
            }
        }
    }
}

TEST(ColourCellsTest, APaletteColourIsMadeOfAPairOfEntries) {
    GlyphShapes shapes;
    if (!MeasureCellShapes(CharactersOf(PrintableAscii()), kCellSubColumns, kCellSubRows, shapes)) {
        GTEST_SKIP() << "no monospace font";
    }
    // Orange lies between the 16 colours: red with yellow ink (or the like) shows it far
    // better than the nearest single entry.
    const int32_t columns = 8;
    const int32_t rows = 4;
    const Colour orange = MakeColour(230, 120, 20);
    const std::vector<Colour> pixels(static_cast<size_t>(columns * rows) * shapes.SubCells(),
                                     orange);
    const std::vector<FittedCell> cells =
        FitColourCells(pixels.data(), columns, rows, shapes, ColourDepth::k16);
    double shown[3] = {};
    for (const FittedCell& cell : cells) {
        double ink = 0;
        for (float cover : shapes.Of(cell.character)) ink += cover;
        ink /= static_cast<double>(shapes.SubCells());
        for (int i = 0; i < 3; ++i) {
            const double b = ToLinear((cell.background >> (8 * i)) & 0xFF);
            const double f = ToLinear((cell.foreground >> (8 * i)) & 0xFF);
            shown[i] += (b + ink * (f - b)) / static_cast<double>(cells.size());
        }
    }
    const Colour nearest = PaletteColour(orange, ColourDepth::k16);
    double pairError = 0, nearestError = 0;
    for (int i = 0; i < 3; ++i) {
        const double want = ToLinear((orange >> (8 * i)) & 0xFF);
        pairError += (shown[i] - want) * (shown[i] - want);
        const double single = ToLinear((nearest >> (8 * i)) & 0xFF);
        nearestError += (single - want) * (single - want);
    }
    EXPECT_LT(pairError, nearestError / 4)
        << "shown " << ToLevel(shown[0]) << "," << ToLevel(shown[1]) << "," << ToLevel(shown[2]);
}

TEST(ColourCellsTest, FlatAreasKeepTheirColourAndPalettesAreKeptTo) {
    GlyphShapes shapes;
    if (!MeasureCellShapes(CharactersOf(PrintableAscii()), kCellSubColumns, kCellSubRows, shapes)) {
        GTEST_SKIP() << "no monospace font";
    }
    const int32_t columns = 6;
    const int32_t rows = 3;
    const Colour flat = MakeColour(120, 200, 90);
    const std::vector<Colour> pixels(static_cast<size_t>(columns * rows) * shapes.SubCells(), flat);
    for (ColourDepth depth : {ColourDepth::kTrue, ColourDepth::k256, ColourDepth::k16}) {
        const std::vector<FittedCell> cells =
            FitColourCells(pixels.data(), columns, rows, shapes, depth);
        ASSERT_EQ(cells.size(), static_cast<size_t>(columns * rows));
        double meanGreen = 0;
        for (const FittedCell& cell : cells) {
            EXPECT_EQ(cell.foreground, PaletteColour(cell.foreground, depth));
            EXPECT_EQ(cell.background, PaletteColour(cell.background, depth));
            // What the cell shows on average, in linear light.
            double ink = 0;
            for (float cover : shapes.Of(cell.character)) ink += cover;
            ink /= static_cast<double>(shapes.SubCells());
            meanGreen +=
                ToLinear(GreenOf(cell.background)) +
                ink * (ToLinear(GreenOf(cell.foreground)) - ToLinear(GreenOf(cell.background)));
            if (depth == ColourDepth::kTrue) {
                // The colour itself is there to be had: every cell shows exactly it.
                const Colour shown = ink < 0.5 ? cell.background : cell.foreground;
                ExpectNear(shown, flat, "truecolor");
            }
        }
        // Over the area the palette's error is shared out: the mean tone holds.
        meanGreen /= static_cast<double>(cells.size());
        EXPECT_NEAR(ToLevel(meanGreen), GreenOf(flat), depth == ColourDepth::kTrue ? 2.0 : 25.0);
    }
}

}  // namespace
}  // namespace glyphcast
