// Writes the large pictures the bounded-loading benchmark converts, each once: a 6000 x 4000
// photo-like JPEG at quality 90 and photo-like RGB PNGs of 12288 x 4000 and 6028 x 3391.
//   bench_pictures FOLDER
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <png.h>

#include <string>
#include <vector>

namespace {

// Smooth shapes of light and colour with fine grain; separable sine tables keep the tens of
// millions of pixels cheap to make.
class Photo {
  public:
    Photo(int width, int height) : wx_(size_t(width)), wy_(size_t(height)), width_(width) {
        for (int x = 0; x < width; ++x)
            wx_[size_t(x)] = std::sin(x * 0.0021) + 0.5 * std::sin(x * 0.0137 + 1.0);
        for (int y = 0; y < height; ++y)
            wy_[size_t(y)] = std::cos(y * 0.0017) + 0.5 * std::sin(y * 0.011 + 2.0);
    }
    void Row(int y, std::vector<uint8_t>& rgb) {
        rgb.resize(size_t(width_) * 3);
        for (int x = 0; x < width_; ++x) {
            seed_ = seed_ * 1664525u + 1013904223u;
            const int grain = int(seed_ >> 28) - 8;
            const double a = wx_[size_t(x)] * wy_[size_t(y)];
            const double b = wx_[size_t(x)] + wy_[size_t(y)];
            auto clamp = [](double v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
            rgb[size_t(x) * 3 + 0] = clamp(128 + 70 * a + 20 * b + grain);
            rgb[size_t(x) * 3 + 1] = clamp(110 + 50 * b - 30 * a + grain);
            rgb[size_t(x) * 3 + 2] = clamp(100 + 80 * std::sin(a * 2.0) + grain);
        }
    }

  private:
    std::vector<double> wx_, wy_;
    int width_;
    uint32_t seed_ = 20240601;
};

bool WriteJpeg(const std::string& path, int width, int height) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    jpeg_compress_struct cinfo{};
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
    const bool ok = WriteJpeg(folder + "/photo-6000x4000.jpg", 6000, 4000) &&
                    WritePng(folder + "/wide-12288x4000.png", 12288, 4000) &&
                    WritePng(folder + "/photo-6028x3391.png", 6028, 3391);
    return ok ? 0 : 1;
}
