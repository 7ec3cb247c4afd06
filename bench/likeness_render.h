#pragma once

// The likeness measure of character pictures, shared by the tool that measures a text and the
// tool that searches for the text the measure likes best, so that the two cannot drift: the
// source rescaled to the text's pixel size in linear-light luminance, the text drawn in
// DejaVu Sans Mono in 8 x 16 pixel cells, black on white, and both blurred by half a cell and
// by one cell in linear light and compared by mean SSIM on 8-bit sRGB grey.

#include <string>
#include <vector>

#include "bench/likeness_measure.h"
#include "render/glyph_font.h"

namespace glyphcast::bench {

constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;
constexpr int kEmPixels = 13;  // DejaVu Sans Mono advances 8 pixels at this size
constexpr double kHalfCellSigma = kCellWidth / 2.0;
constexpr double kOneCellSigma = kCellWidth * 1.0;
constexpr int kCellPixels = kCellWidth * kCellHeight;

// The source picture rescaled by area average to width x height, as the luminance of its
// linear channels (Rec. 709 weights). False with the reason in `error` when it cannot be had.
bool LoadSourceLinear(const std::string& path, int width, int height, Plane& out,
                      std::string& error);

// A text's lines, a CR before each line end dropped.
std::vector<std::string> ReadTextLines(const std::string& path);

// The character a cell shows: lines and columns the text lacks are blank, and so is every
// byte that is not printable ASCII.
char CellCharacter(const std::vector<std::string>& lines, int row, int column);

// The font the measure draws with, and each character's ink in a cell (0 paper, 1 ink).
class TextFace {
  public:
    // False when no monospace font can be opened.
    bool Open();
    // kCellPixels values, row by row; all zero for a blank or a byte that is not printable.
    const std::vector<double>& Ink(char ch);
    // The grid of characters `cells` (rows x columns, row by row) drawn in linear light.
    Plane Draw(const std::vector<char>& cells, int columns, int rows);

  private:
    GlyphFont font_;
    int baseline_ = 0;
    std::vector<std::vector<double>> inks_ = std::vector<std::vector<double>>(128);
    std::vector<double> blank_ = std::vector<double>(kCellPixels, 0.0);
};

// Both sides of a measurement: the source as LoadSourceLinear gives it and the face opened.
// False, after telling why on standard error, when either cannot be had.
bool OpenMeasure(const std::string& source, int width, int height, Plane& sourceLinear,
                 TextFace& face);

// The grid of characters a text shows, rows x columns, row by row (see CellCharacter).
std::vector<char> TextCells(const std::vector<std::string>& lines, int columns, int rows);

// 255 x sRGB of each linear value.
Plane ToSrgbPlane(const Plane& linear);

// Mean SSIM of the two linear-light planes after a blur of `sigma` pixels.
double Likeness(const Plane& sourceLinear, const Plane& textLinear, int width, int height,
                double sigma);

}  // namespace glyphcast::bench
