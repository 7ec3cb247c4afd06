// Measures how much terminal output in colour looks like its source picture. The ANSI text is
// drawn as a terminal draws it: every cell filled with its background colour, the glyph laid
// over it in its foreground colour by its anti-aliased coverage (DejaVu Sans Mono in cells of
// 8 x 16 pixels), on a dark theme (default background #000000, default foreground #D0D0D0)
// or a light one (#FFFFFF and #000000). The source is rescaled (area average) to the same
// size; both are blurred in linear light by a Gaussian of half a cell and of one cell, turned
// into CIELAB, and compared by mean SSIM per channel (11 x 11 Gaussian window of sigma 1.5;
// L, a and b averaged) and by the mean colour difference (CIE76 delta E).
//
// Usage: colour_likeness SOURCE ANSI COLUMNS ROWS dark|light [--png OUT.png]
// Prints "ssim_half ssim_one deltaE_half deltaE_one ssim_quarter".
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/slot_runs.h"
#include "app/slots.h"
#include "bench/likeness_measure.h"
#include "convert/ansi_colour.h"
#include "image/colour.h"
#include "render/glyph_font.h"
#include "render/image_writers.h"
#include "render/shape_measure.h"

namespace glyphcast {
namespace {

// Taken from the renderer's own constants, because the glyph coverage is indexed with these sizes
// below.
constexpr int kCellWidth = kTerminalCellWidth;
constexpr int kCellHeight = kTerminalCellHeight;

using bench::Blur;
using bench::Plane;
using bench::Ssim;
using bench::ToLinear;
using bench::ToSrgb;
struct Rgb {
    double r = 0, g = 0, b = 0;  // linear light
};

Rgb Linear(uint32_t r, uint32_t g, uint32_t b) {
    return {ToLinear(r / 255.0), ToLinear(g / 255.0), ToLinear(b / 255.0)};
}

// Linear sRGB planes to CIELAB planes (D65).
std::array<Plane, 3> ToLab(const std::array<Plane, 3>& rgb) {
    // Expects linear light and three planes of equal length. White comes out as L 100 with a and b
    // near 0, and black as 0 in all three.
    std::array<Plane, 3> lab;
    for (Plane& p : lab) p.resize(rgb[0].size());
    // The cube root gets infinitely steep towards zero, so small values take a straight line
    // instead. The two pieces meet at the threshold, where both give about 0.207.
    auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116; };
    for (size_t i = 0; i < rgb[0].size(); ++i) {
        // Keeps values that rounding has pushed slightly outside the range from giving an L below
        // 0 or above 100.
        const double r = std::clamp(rgb[0][i], 0.0, 1.0);
        const double g = std::clamp(rgb[1][i], 0.0, 1.0);
        const double b = std::clamp(rgb[2][i], 0.0, 1.0);
        const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
        const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
        const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
        const double fx = f(x), fy = f(y), fz = f(z);
        lab[0][i] = 116 * fy - 16;
        lab[1][i] = 500 * (fx - fy);
        lab[2][i] = 200 * (fy - fz);
    }
    return lab;
}

Rgb Palette256(int index) {
    const Colour colour = PaletteEntry(index);
    return Linear(RedOf(colour), GreenOf(colour), BlueOf(colour));
}

// One character position of the terminal. The colours are the ones finally shown, with reverse
// video already applied; character holds the whole UTF-8 sequence.
struct Cell {
    std::string character = " ";
    Rgb foreground;
    Rgb background;
};

// Reads ANSI text into a grid of cells with the theme's default colours.
std::vector<Cell> ParseAnsi(const std::string& text, int columns, int rows, Rgb defaultFg,
                            Rgb defaultBg) {
    // Stored row by row. Cells the text never reaches keep a blank on the default background, as
    // on an empty screen.
    std::vector<Cell> cells(static_cast<size_t>(columns) * rows, Cell{" ", defaultFg, defaultBg});
    // The colours and the reverse flag outlast line ends and change only through escape sequences.
    Rgb fg = defaultFg, bg = defaultBg;
    // Kept as a flag instead of swapping fg and bg, so that a colour set while reverse is on still
    // goes to the right one and 27 restores the pair by itself.
    bool reverse = false;
    int x = 0, y = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\x1b') {
            if (i + 1 < text.size() && text[i + 1] == '[') {
                // Parameters run up to the first byte from 0x40 to 0x7E, which names the command:
                // in ESC [ 3 1 m that is the m.
                size_t end = i + 2;
                while (end < text.size() && !(text[end] >= 0x40 && text[end] <= 0x7E)) ++end;
                // A sequence cut off by the end of the text ends the reading; the cells filled so
                // far stand.
                if (end >= text.size()) break;
                // Only colour and style commands are acted on. Others, such as cursor movements,
                // are stepped over without moving x or y.
                if (text[end] == 'm') {
                    std::vector<int> params;
                    std::stringstream list(text.substr(i + 2, end - i - 2));
                    for (std::string part; std::getline(list, part, ';');) {
                        // An empty parameter counts as 0, so ";31" resets first and then sets red.
                        params.push_back(part.empty() ? 0 : std::atoi(part.c_str()));
                    }
                    // ESC [ m without parameters is a full reset.
                    if (params.empty()) params.push_back(0);
                    for (size_t p = 0; p < params.size(); ++p) {
                        const int v = params[p];
                        if (v == 0) {
                            fg = defaultFg;
                            bg = defaultBg;
                            reverse = false;
                        } else if (v == 7) {
                            reverse = true;
                        } else if (v == 27) {
                            reverse = false;
                        } else if (v == 39) {
                            fg = defaultFg;
                        } else if (v == 49) {
                            bg = defaultBg;
                        } else if ((v == 38 || v == 48) && p + 1 < params.size()) {
                            Rgb colour;
                            // In "38;2;10;20;30" p stands on 38 and moves on by 4 to the 30; the
                            // loop's own step then goes past it. Without the skip the components
                            // would be read as style codes.
                            if (params[p + 1] == 2 && p + 4 < params.size()) {
                                colour = Linear(static_cast<uint32_t>(params[p + 2]),
                                                static_cast<uint32_t>(params[p + 3]),
                                                static_cast<uint32_t>(params[p + 4]));
                                p += 4;
                            } else if (params[p + 1] == 5 && p + 2 < params.size()) {
                                colour = Palette256(params[p + 2]);
                                p += 2;
                            } else {
                                // The length of an unknown colour form cannot be told, so the rest
                                // of this sequence is dropped, while the settings made before it
                                // stay.
                                break;
                            }
                            (v == 38 ? fg : bg) = colour;
                        } else if (v >= 30 && v <= 37) {
                            fg = Palette256(v - 30);
                        } else if (v >= 90 && v <= 97) {
                            // The bright colours follow the eight normal ones in the palette: 94
                            // gives entry 12.
                            fg = Palette256(v - 90 + 8);
                        } else if (v >= 40 && v <= 47) {
                            bg = Palette256(v - 40);
                        } else if (v >= 100 && v <= 107) {
                            bg = Palette256(v - 100 + 8);
                        }
                    }
                }
                i = end + 1;
            } else {
                // Any other escape is taken as two bytes long and draws nothing.
                i += 2;
            }
            continue;
        }
        // Line feed also returns to the first column, so the lines need no carriage return.
        if (c == '\n') {
            x = 0;
            ++y;
            ++i;
            continue;
        }
        if (c == '\r') {
            x = 0;
            ++i;
            continue;
        }
        // The remaining control bytes, tabs included, take up no cell.
        if (static_cast<unsigned char>(c) < 0x20) {
            ++i;
            continue;
        }
        // The lead byte alone gives the length. Following bytes are not checked, and substr
        // shortens a character cut off by the end of the text.
        size_t length = 1;
        const auto lead = static_cast<unsigned char>(c);
        if (lead >= 0xF0) {
            length = 4;
        } else if (lead >= 0xE0) {
            length = 3;
        } else if (lead >= 0xC0) {
            length = 2;
        }
        // Characters outside the grid are dropped but still advance x, as lines are never wrapped
        // into the next row.
        if (x < columns && y < rows) {
            Cell& cell = cells[static_cast<size_t>(y) * columns + x];
            cell.character = text.substr(i, length);
            // Reverse is resolved here, at the moment of drawing, so a later change of style
            // leaves this cell alone.
            cell.foreground = reverse ? bg : fg;
            cell.background = reverse ? fg : bg;
        }
        // Each character counts as one column, so the input must not hold double-width or
        // combining characters if the columns are to line up.
        ++x;
        i += length;
    }
    return cells;
}

// Builds two sets of linear-light planes of the same size, picture from the source and shown from
// the drawn cells, then compares them at three blurs. Answers 2 for bad arguments, 1 when the
// source cannot be loaded at the wanted size, and 0 once the figures are printed.
int Run(int argc, char** argv) {
    if (argc < 6) {
        std::cerr << "usage: colour_likeness SOURCE ANSI COLUMNS ROWS dark|light [--png OUT]\n";
        return 2;
    }
    const std::string source = argv[1];
    const int columns = std::atoi(argv[3]);
    const int rows = std::atoi(argv[4]);
    const bool dark = std::string(argv[5]) == "dark";
    std::string pngOut;
    if (argc >= 8 && std::string(argv[6]) == "--png") pngOut = argv[7];
    if (columns <= 0 || rows <= 0) return 2;
    const int width = columns * kCellWidth;
    const int height = rows * kCellHeight;
    const size_t pixels = static_cast<size_t>(width) * height;

    // Ignores the picture's own size and proportions: the source is stretched to exactly the area
    // of the grid, so that pixel i means the same place in both sets of planes.
    const SizeRule exact = [width, height](PictureSize) { return PictureSize{width, height}; };
    if (!StoreLoaded(kWorkImage, LoadPictureResized(source, exact))) {
        std::cerr << source << ": " << LastLoadError() << '\n';
        return 1;
    }
    const Raster raster = SlotRaster(kWorkImage);
    // The loop below runs over pixels entries of the raster, so its size has to match exactly.
    if (raster.width != width || raster.height != height) return 1;
    std::array<Plane, 3> picture;
    for (Plane& p : picture) p.resize(pixels);
    for (size_t i = 0; i < pixels; ++i) {
        const Colour c = raster.pixels[i];
        const Rgb l = Linear(RedOf(c), GreenOf(c), BlueOf(c));
        picture[0][i] = l.r;
        picture[1][i] = l.g;
        picture[2][i] = l.b;
    }
    // The planes hold their own copy by now, so the slot is no longer needed.
    FreeSlot(kWorkImage);

    std::ifstream in(argv[2], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The theme decides only the default colours; 208 is the D0 of the dark theme's foreground.
    const Rgb defaultFg = dark ? Linear(208, 208, 208) : Linear(0, 0, 0);
    const Rgb defaultBg = dark ? Linear(0, 0, 0) : Linear(255, 255, 255);
    const std::vector<Cell> cells = ParseAnsi(text, columns, rows, defaultFg, defaultBg);

    // Coverage by character, so that each distinct glyph is drawn once however many cells show it.
    std::map<std::string, std::vector<unsigned char>> glyphs;
    std::array<Plane, 3> shown;
    for (Plane& p : shown) p.resize(pixels);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const Cell& cell = cells[static_cast<size_t>(r) * columns + c];
            auto found = glyphs.find(cell.character);
            if (found == glyphs.end()) {
                found = glyphs.emplace(cell.character, TerminalGlyphCoverage(cell.character)).first;
            }
            const std::vector<unsigned char>& glyph = found->second;
            for (int y = 0; y < kCellHeight; ++y) {
                for (int x = 0; x < kCellWidth; ++x) {
                    // No coverage means no ink, which leaves the plain background.
                    const double ink = glyph.empty()
                                           ? 0.0
                                           : glyph[static_cast<size_t>(y) * kCellWidth + x] / 255.0;
                    // With a width of 640 and cells of 8 x 16, pixel (4, 2) of the cell in row 1,
                    // column 3 is (16 + 2) * 640 + 24 + 4 = 11548.
                    const size_t at = static_cast<size_t>(r * kCellHeight + y) * width +
                                      static_cast<size_t>(c * kCellWidth + x);
                    // Mixes in linear light: ink 0 gives the background, 1 the foreground, and
                    // values between them the anti-aliased edge.
                    shown[0][at] =
                        cell.background.r + ink * (cell.foreground.r - cell.background.r);
                    shown[1][at] =
                        cell.background.g + ink * (cell.foreground.g - cell.background.g);
                    shown[2][at] =
                        cell.background.b + ink * (cell.foreground.b - cell.background.b);
                }
            }
        }
    }

    // The drawn picture is saved for viewing only; the figures below come from the planes, not
    // from this 8-bit copy.
    if (!pngOut.empty()) {
        CreateSlot(kRenderImage, width, height);
        const Raster out = SlotRaster(kRenderImage);
        for (size_t i = 0; i < pixels; ++i) {
            // The planes are linear, so they are encoded as sRGB before rounding to bytes.
            out.pixels[i] =
                MakeColour(static_cast<uint32_t>(std::lround(255 * ToSrgb(shown[0][i]))),
                           static_cast<uint32_t>(std::lround(255 * ToSrgb(shown[1][i]))),
                           static_cast<uint32_t>(std::lround(255 * ToSrgb(shown[2][i]))));
        }
        RegisterEncoders();
        SaveImageFile(kRenderImage, pngOut, kPngEncoder, 7);
        FreeSlot(kRenderImage);
    }

    // The quarter cell comes last, so that readers of the first four figures are unchanged.
    const double sigmas[3] = {kCellWidth / 2.0, kCellWidth * 1.0, kCellWidth / 4.0};
    double ssim[3] = {};
    double delta[3] = {};
    // The span of values given to Ssim for each channel: L runs from 0 to 100, while a and b lie
    // on both sides of zero and get 200.
    const double ranges[3] = {100, 200, 200};
    // Every pass starts again from the unblurred planes, so the blurs do not add up.
    for (int s = 0; s < 3; ++s) {
        std::array<Plane, 3> a, b;
        for (int ch = 0; ch < 3; ++ch) {
            // The blur comes before ToLab because light mixes linearly; averaging Lab values would
            // give a different colour for fine patterns of light and dark.
            a[static_cast<size_t>(ch)] =
                Blur(picture[static_cast<size_t>(ch)], width, height, sigmas[s]);
            b[static_cast<size_t>(ch)] =
                Blur(shown[static_cast<size_t>(ch)], width, height, sigmas[s]);
        }
        const std::array<Plane, 3> la = ToLab(a);
        const std::array<Plane, 3> lb = ToLab(b);
        for (int ch = 0; ch < 3; ++ch) {
            // A third of each channel's score is added, which makes the sum their mean.
            ssim[s] += Ssim(la[static_cast<size_t>(ch)], lb[static_cast<size_t>(ch)], width, height,
                            ranges[ch]) /
                       3;
        }
        // The colour difference is the straight distance in Lab: differences of 3, 4 and 0 give 5.
        // It is summed over the pixels and averaged after the loop.
        for (size_t i = 0; i < pixels; ++i) {
            const double dl = la[0][i] - lb[0][i];
            const double da = la[1][i] - lb[1][i];
            const double db = la[2][i] - lb[2][i];
            delta[s] += std::sqrt(dl * dl + da * da + db * db);
        }
        delta[s] /= static_cast<double>(pixels);
    }
    std::printf("%.4f %.4f %.2f %.2f %.4f\n", ssim[0], ssim[1], delta[0], delta[1], ssim[2]);
    return 0;
}

}  // namespace
}  // namespace glyphcast

int main(int argc, char** argv) {
    return glyphcast::Run(argc, argv);
}
