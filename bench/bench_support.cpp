/*
 * Holds the timing helpers and test pictures of the benchmarks. Photo computes its shapes from two
 * sine tables and a running seed, and WritePhotoJpeg feeds its rows one by one to libjpeg, so the
 * whole picture is never in memory.
 */
#include "bench/bench_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <jpeglib.h>

namespace glyphcast::bench {

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes its own copy to sort. values must not be empty; four values give the one at index 2.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One table per axis, so a pixel costs a lookup in each instead of several sines of its own.
Photo::Photo(int width, int height) : wx_(size_t(width)), wy_(size_t(height)), width_(width) {
    for (int x = 0; x < width; ++x)
        wx_[size_t(x)] = std::sin(x * 0.0021) + 0.5 * std::sin(x * 0.0137 + 1.0);
    for (int y = 0; y < height; ++y)
        wy_[size_t(y)] = std::cos(y * 0.0017) + 0.5 * std::sin(y * 0.011 + 2.0);
}

void Photo::Row(int y, std::vector<uint8_t>& rgb) {
    rgb.resize(size_t(width_) * 3);
    for (int x = 0; x < width_; ++x) {
        // The seed wraps at 32 bits and runs on from row to row, so the grain depends on how many
        // pixels came before: the same picture needs the same rows in the same order.
        seed_ = seed_ * 1664525u + 1013904223u;
        // The top four bits, 0 to 15, become a grain of -8 to 7, added alike to all three
        // channels.
        const int grain = int(seed_ >> 28) - 8;
        const double a = wx_[size_t(x)] * wy_[size_t(y)];
        const double b = wx_[size_t(x)] + wy_[size_t(y)];
        auto clamp = [](double v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
        rgb[size_t(x) * 3 + 0] = clamp(128 + 70 * a + 20 * b + grain);
        rgb[size_t(x) * 3 + 1] = clamp(110 + 50 * b - 30 * a + grain);
        rgb[size_t(x) * 3 + 2] = clamp(100 + 80 * std::sin(a * 2.0) + grain);
    }
}

bool WritePhotoJpeg(const std::string& path, int width, int height) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    jpeg_compress_struct cinfo{};
    // libjpeg's standard handler ends the process on a fatal error, so no call below returns a
    // failure to check.
    jpeg_error_mgr error{};
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    Photo photo(width, height);
    std::vector<uint8_t> row;
    for (int y = 0; y < height; ++y) {
        photo.Row(y, row);
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&cinfo, &p, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(out) == 0;
}

std::vector<uint8_t> PngImageData(const Raster& picture) {
    // One filter byte, then three bytes per pixel: a width of 2 gives 7 bytes a row.
    const size_t row_bytes = 1 + 3 * static_cast<size_t>(picture.width);
    std::vector<uint8_t> raw(row_bytes * static_cast<size_t>(picture.height));
    for (int y = 0; y < picture.height; ++y) {
        uint8_t* out = raw.data() + row_bytes * static_cast<size_t>(y);
        *out++ = 0;
        for (int x = 0; x < picture.width; ++x) {
            const Colour c = picture.Row(y)[x];
            *out++ = static_cast<uint8_t>(RedOf(c));
            *out++ = static_cast<uint8_t>(GreenOf(c));
            *out++ = static_cast<uint8_t>(BlueOf(c));
        }
    }
    return raw;
}

}  // namespace glyphcast::bench
