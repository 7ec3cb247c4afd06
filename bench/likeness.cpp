// Measures how much a character picture looks like its source: the text is drawn in DejaVu
// Sans Mono, black on white, in cells of 8 x 16 pixels; the source is rescaled (area average)
// to the same size; both are blurred in linear light by a Gaussian of half a cell and of one
// cell, and compared by mean SSIM (11 x 11 Gaussian window of sigma 1.5, on 8-bit sRGB grey).
//
// Usage: likeness SOURCE TEXT COLUMNS ROWS [--png OUT.png]
// Prints "half one" (the two mean SSIMs). Lines and columns the text lacks are blank; extra
// ones are ignored. A CR before a line end is dropped.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/slot_runs.h"
#include "app/slots.h"
#include "bench/likeness_render.h"
#include "image/colour.h"
#include "render/image_writers.h"

namespace glyphcast {
namespace {

using bench::kCellHeight;
using bench::kCellWidth;
using bench::Plane;
using bench::ToSrgb;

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

    Plane sourceLinear;
    bench::TextFace face;
    if (!bench::OpenMeasure(source, width, height, sourceLinear, face)) return 1;
    const Plane textLinear =
        face.Draw(bench::TextCells(bench::ReadTextLines(textPath), columns, rows), columns, rows);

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

    std::printf("%.4f %.4f\n",
                bench::Likeness(sourceLinear, textLinear, width, height, bench::kHalfCellSigma),
                bench::Likeness(sourceLinear, textLinear, width, height, bench::kOneCellSigma));
    return 0;
}

}  // namespace
}  // namespace glyphcast

int main(int argc, char** argv) {
    return glyphcast::Run(argc, argv);
}
