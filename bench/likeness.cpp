// Measures how much a character picture looks like its source: the text is drawn in DejaVu
// Sans Mono, black on white, in cells of 8 x 16 pixels; the source is rescaled (area average)
// to the same size; both are blurred in linear light by a Gaussian of half a cell and of one
// cell, and compared by mean SSIM (11 x 11 Gaussian window of sigma 1.5, on 8-bit sRGB grey).
//
// Usage: likeness SOURCE TEXT COLUMNS ROWS [--png OUT.png]
// Prints "half one" (the two mean SSIMs). Lines and columns the text lacks are blank; extra
// ones are ignored. A CR before a line end is dropped.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/slot_runs.h"
#include "app/slots.h"
#include "bench/likeness_measure.h"
#include "image/colour.h"
#include "render/glyph_font.h"
#include "render/image_writers.h"
#include "render/shape_measure.h"

namespace glyphcast {
namespace {

constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;
constexpr int kEmPixels = 13;  // DejaVu Sans Mono advances 8 pixels at this size

using bench::Blur;
using bench::Plane;
using bench::ToLinear;
using bench::ToSrgb;

Plane ToSrgbPlane(const Plane& linear) {
    Plane out(linear.size());
    for (size_t i = 0; i < linear.size(); ++i) out[i] = 255.0 * ToSrgb(linear[i]);
    return out;
}

int Run(int argc, char** argv) {
    if (argc < 5) {
        std::cerr << "usage: likeness SOURCE TEXT COLUMNS ROWS [--png OUT.png]\n";
        return 2;
    }
    const std::string source = argv[1];
    const std::string textPath = argv[2];
    const int columns = std::atoi(argv[3]);
    const int rows = std::atoi(argv[4]);
    std::string pngOut;
    if (argc >= 7 && std::string(argv[5]) == "--png") pngOut = argv[6];
    if (columns <= 0 || rows <= 0) return 2;
    const int width = columns * kCellWidth;
    const int height = rows * kCellHeight;

    // The source, rescaled by area average to the text's pixel size.
    const SizeRule exact = [width, height](PictureSize) { return PictureSize{width, height}; };
    if (!StoreLoaded(kWorkImage, LoadPictureResized(source, exact))) {
        std::cerr << source << ": " << LastLoadError() << '\n';
        return 1;
    }
    const Raster raster = SlotRaster(kWorkImage);
    if (raster.width != width || raster.height != height) {
        std::cerr << source << ": could not be rescaled\n";
        return 1;
    }
    Plane sourceLinear(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Colour c = raster.Row(y)[x];
            // Luminance from linear channels (Rec. 709 weights).
            sourceLinear[static_cast<size_t>(y) * width + x] =
                0.2126 * ToLinear(RedOf(c) / 255.0) + 0.7152 * ToLinear(GreenOf(c) / 255.0) +
                0.0722 * ToLinear(BlueOf(c) / 255.0);
        }
    }
    FreeSlot(kWorkImage);

    // The text, one line per row.
    std::ifstream in(textPath, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    GlyphFont font;
    TerminalCell cell;
    if (!OpenTerminalFont(font, kEmPixels, cell)) {
        std::cerr << "no monospace font\n";
        return 1;
    }
    const int32_t line = font.AscenderPixels() + font.DescenderPixels();
    const int32_t baseline = font.AscenderPixels() + (kCellHeight - line) / 2;
    std::vector<std::vector<uint8_t>> glyphs(128);
    Plane textLinear(sourceLinear.size(), 1.0);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            char ch = ' ';
            if (r < static_cast<int>(lines.size()) && c < static_cast<int>(lines[r].size())) {
                ch = lines[r][static_cast<size_t>(c)];
            }
            const auto code = static_cast<unsigned char>(ch);
            if (code >= 128 || code <= ' ') continue;
            auto& glyph = glyphs[code];
            if (glyph.empty()) {
                glyph = font.CellCoverage(code, kCellWidth, kCellHeight, baseline, true);
            }
            for (int y = 0; y < kCellHeight; ++y) {
                for (int x = 0; x < kCellWidth; ++x) {
                    const double ink = glyph[static_cast<size_t>(y) * kCellWidth + x] / 255.0;
                    textLinear[static_cast<size_t>(r * kCellHeight + y) * width + c * kCellWidth +
                               x] = 1.0 - ink;
                }
            }
        }
    }

    if (!pngOut.empty()) {
        CreateSlot(kRenderImage, width, height);
        const Raster out = SlotRaster(kRenderImage);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const auto v = static_cast<uint32_t>(
                    std::lround(255 * ToSrgb(textLinear[static_cast<size_t>(y) * width + x])));
                out.Row(y)[x] = MakeColour(v, v, v);
            }
        }
        RegisterEncoders();
        SaveImageFile(kRenderImage, pngOut, kPngEncoder, 7);
        FreeSlot(kRenderImage);
    }

    double results[2];
    const double sigmas[2] = {kCellWidth / 2.0, kCellWidth * 1.0};
    for (int i = 0; i < 2; ++i) {
        const Plane a = ToSrgbPlane(Blur(sourceLinear, width, height, sigmas[i]));
        const Plane b = ToSrgbPlane(Blur(textLinear, width, height, sigmas[i]));
        results[i] = bench::Ssim(a, b, width, height, 255);
    }
    std::printf("%.4f %.4f\n", results[0], results[1]);
    return 0;
}

}  // namespace
}  // namespace glyphcast

int main(int argc, char** argv) {
    return glyphcast::Run(argc, argv);
}
