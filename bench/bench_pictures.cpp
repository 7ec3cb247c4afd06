// Writes the large pictures the bounded-loading benchmark converts, each once: a 6000 x 4000
// photo-like JPEG at quality 90 and photo-like RGB PNGs of 12288 x 4000 and 6028 x 3391.
//   bench_pictures FOLDER
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <png.h>

#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {

using glyphcast::bench::Photo;
using glyphcast::bench::WritePhotoJpeg;

[[noreturn]] void FailWriting(png_structp, png_const_charp message) {
    std::fprintf(stderr, "bench_pictures: %s\n", message);
    std::abort();
}

bool WritePng(const std::string& path, int width, int height) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    // A write error ends the program: no longjmp over the C++ locals below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, FailWriting, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, out);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    Photo photo(width, height);
    std::vector<uint8_t> row;
    for (int y = 0; y < height; ++y) {
        photo.Row(y, row);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: bench_pictures FOLDER\n", stderr);
        return 2;
    }
    const std::string folder = argv[1];
    const bool ok = WritePhotoJpeg(folder + "/photo-6000x4000.jpg", 6000, 4000) &&
                    WritePng(folder + "/wide-12288x4000.png", 12288, 4000) &&
                    WritePng(folder + "/photo-6028x3391.png", 6028, 3391);
    return ok ? 0 : 1;
}
