/*
 * Turns a picture file and a grid of characters into planes of linear light of the same size and
 * scores one against the other. OpenMeasure loads the source and opens the font; ReadTextLines and
 * TextCells then make the grid, which TextFace::Draw paints from cached ink. Likeness blurs both
 * planes and hands them to Ssim. In both planes white is 1 and black is 0.
 */
#include "bench/likeness_render.h"

#include <fstream>
#include <iostream>

#include "image/colour.h"
#include "image/picture_load.h"
#include "render/shape_measure.h"

namespace glyphcast::bench {

bool LoadSourceLinear(const std::string& path, int width, int height, Plane& out,
                      std::string& error) {
    // The rule ignores the picture's own size, so the source is stretched to the grid's shape
    // whatever its proportions.
    const SizeRule exact = [width, height](PictureSize) { return PictureSize{width, height}; };
    const Result<Picture> loaded = LoadPictureResized(path, exact);
    if (!loaded) {
        error = loaded.reason();
        return false;
    }
    // The loops below index the raster by the requested width and height, so any other size has to
    // stop here.
    if (loaded->width() != width || loaded->height() != height) {
        error = "could not be rescaled";
        return false;
    }
    const Raster raster = loaded->View();
    out.assign(static_cast<size_t>(width) * height, 0.0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Colour c = raster.Row(y)[x];
            // The transfer curve is undone per channel before weighting, since luminance is a sum
            // of light. The weights add up to 1, so white gives 1, the value Draw uses for paper.
            out[static_cast<size_t>(y) * width + x] = 0.2126 * ToLinear(RedOf(c) / 255.0) +
                                                      0.7152 * ToLinear(GreenOf(c) / 255.0) +
                                                      0.0722 * ToLinear(BlueOf(c) / 255.0);
        }
    }
    return true;
}

bool OpenMeasure(const std::string& source, int width, int height, Plane& sourceLinear,
                 TextFace& face) {
    std::string error;
    if (!LoadSourceLinear(source, width, height, sourceLinear, error)) {
        std::cerr << source << ": " << error << '\n';
        return false;
    }
    if (!face.Open()) {
        std::cerr << "no monospace font\n";
        return false;
    }
    return true;
}

std::vector<std::string> ReadTextLines(const std::string& path) {
    // Binary mode leaves a CR in place on every platform, to be dropped below. A file that cannot
    // be opened gives no lines, and so a blank grid.
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

char CellCharacter(const std::vector<std::string>& lines, int row, int column) {
    // The row is tested first, so lines[row] is read only when that line exists.
    if (row >= static_cast<int>(lines.size()) || column >= static_cast<int>(lines[row].size())) {
        return ' ';
    }
    const char ch = lines[row][static_cast<size_t>(column)];
    const auto code = static_cast<unsigned char>(ch);
    // Each byte fills one cell, so a UTF-8 character of three bytes shows as three blanks.
    return code >= 128 || code <= ' ' ? ' ' : ch;
}

std::vector<char> TextCells(const std::vector<std::string>& lines, int columns, int rows) {
    std::vector<char> cells(static_cast<size_t>(columns) * rows);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            cells[static_cast<size_t>(r) * columns + c] = CellCharacter(lines, r, c);
        }
    }
    return cells;
}

// Must succeed before the first Ink or Draw, which use the font and baseline set here.
bool TextFace::Open() {
    TerminalCell cell;
    if (!OpenTerminalFont(font_, kEmPixels, cell)) return false;
    const int32_t line = font_.AscenderPixels() + font_.DescenderPixels();
    // Centres the line in the cell: an ascender of 12 and a descender of 2 leave 16 - 14 = 2 spare
    // pixels, one of them above, so the baseline is 13.
    baseline_ = font_.AscenderPixels() + (kCellHeight - line) / 2;
    return true;
}

const std::vector<double>& TextFace::Ink(char ch) {
    const auto code = static_cast<unsigned char>(ch);
    if (code >= 128 || code <= ' ') return blank_;
    auto& ink = inks_[code];
    // An empty entry means not drawn yet. Each character is rendered once, and inks_ is never
    // resized, so a returned reference stays good while other characters are fetched; the search
    // holds two at a time.
    if (ink.empty()) {
        const std::vector<uint8_t> coverage =
            font_.CellCoverage(code, kCellWidth, kCellHeight, baseline_, true);
        ink.assign(kCellPixels, 0.0);
        for (size_t i = 0; i < ink.size() && i < coverage.size(); ++i) ink[i] = coverage[i] / 255.0;
    }
    return ink;
}

Plane TextFace::Draw(const std::vector<char>& cells, int columns, int rows) {
    const int width = columns * kCellWidth;
    Plane text(static_cast<size_t>(width) * rows * kCellHeight, 1.0);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const std::vector<double>& ink = Ink(cells[static_cast<size_t>(r) * columns + c]);
            for (int y = 0; y < kCellHeight; ++y) {
                for (int x = 0; x < kCellWidth; ++x) {
                    text[static_cast<size_t>(r * kCellHeight + y) * width + c * kCellWidth + x] =
                        1.0 - ink[static_cast<size_t>(y) * kCellWidth + x];
                }
            }
        }
    }
    return text;
}

Plane ToSrgbPlane(const Plane& linear) {
    Plane out(linear.size());
    for (size_t i = 0; i < linear.size(); ++i) out[i] = 255.0 * ToSrgb(linear[i]);
    return out;
}

double Likeness(const Plane& sourceLinear, const Plane& textLinear, int width, int height,
                double sigma) {
    // The blur has to come before the sRGB curve, because light adds up linearly and grey values
    // do not. The greys stay doubles and are not rounded to whole steps.
    const Plane a = ToSrgbPlane(Blur(sourceLinear, width, height, sigma));
    const Plane b = ToSrgbPlane(Blur(textLinear, width, height, sigma));
    return Ssim(a, b, width, height, 255);
}

}  // namespace glyphcast::bench
