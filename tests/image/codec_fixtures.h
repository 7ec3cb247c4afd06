#pragma once

// Small PNG, JPEG and TIFF files written by the libraries themselves, for decoder tests.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "image/colour.h"

namespace glyphcast::testing {

struct PngSpec {
    int width = 1;
    int height = 1;
    int colour_type = 2;  // PNG_COLOR_TYPE_*
    int bit_depth = 8;
    bool interlaced = false;
    std::vector<std::vector<uint8_t>> rows;  // packed samples of each row, as stored
    std::vector<Colour> palette = {};
    std::vector<uint8_t> palette_alpha = {};  // tRNS for palette files
    int transparent_grey = -1;                // tRNS for grey files, or -1
    bool transparent_rgb = false;             // tRNS (0, 0, 0) for RGB files
};
std::vector<uint8_t> EncodePng(const PngSpec& spec);

struct JpegSpec {
    int width = 1;
    int height = 1;
    int components = 3;    // 1 grey, 3 RGB, 4 CMYK
    int stored_space = 0;  // J_COLOR_SPACE to store in; 0 keeps libjpeg's default
    bool adobe_marker = true;
    int quality = 95;
    std::vector<uint8_t> samples;  // components bytes per pixel, rows top first
};
std::vector<uint8_t> EncodeJpeg(const JpegSpec& spec);

// An uncompressed (or `compression`) TIFF of 8-bit samples, written to `path`.
void WriteTiff(const std::filesystem::path& path, int width, int height, int samples,
               const std::vector<uint8_t>& pixels, int compression = 1);

}  // namespace glyphcast::testing
