// Writes the largest pictures the pixel budget takes, one per format and layout, for
// bench/bounded_load.sh to convert to 80 columns: 16384 x 16384 (16383 for lossy WebP, the
// format's largest side) as JPEG, PNG, GIF, TIFF (in strips and in tiles), WebP, BMP and Targa
// (uncompressed and run-length encoded), interlaced where the format can be, and quarter-turned
// by EXIF or the TIFF orientation tag. Each is a smooth picture that compresses well, so that
// writing it takes seconds, not minutes.
//   huge_pictures FOLDER [SIDE]
#include <cstdio>  // before jpeglib.h, which uses FILE

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The picture: red across, green down, blue in diagonal bands.
void Row(int y, int width, int height, std::vector<uint8_t>& rgb) {
    rgb.resize(static_cast<size_t>(width) * 3);
    for (int x = 0; x < width; ++x) {
        rgb[size_t(x) * 3] = static_cast<uint8_t>(int64_t{x} * 255 / width);
        rgb[size_t(x) * 3 + 1] = static_cast<uint8_t>(int64_t{y} * 255 / height);
        rgb[size_t(x) * 3 + 2] = static_cast<uint8_t>(((x + y) / 64) % 256);
    }
}

// The EXIF block of a picture turned a quarter (orientation 6), as a JPEG's APP1 or a WebP's
// EXIF chunk holds it.
std::vector<uint8_t> QuarterTurnExif(bool with_header) {
    std::vector<uint8_t> out;
    if (with_header) out = {'E', 'x', 'i', 'f', 0, 0};
    const uint8_t tiff[] = {'I',  'I',  42, 0, 8, 0, 0, 0,  // header, first directory at 8
                            1,    0,                        // one entry
                            0x12, 0x01, 3,  0, 1, 0, 0, 0, 6, 0, 0, 0,  // Orientation = 6
                            0,    0,    0,  0};                         // no next directory
    out.insert(out.end(), std::begin(tiff), std::end(tiff));
    return out;
}

bool WriteJpeg(const std::string& path, int side, bool turned, bool progressive) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr error{};
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = JDIMENSION(side);
    cinfo.image_height = JDIMENSION(side);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 80, TRUE);
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    if (turned) {
        const std::vector<uint8_t> exif = QuarterTurnExif(true);
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif.data(), unsigned(exif.size()));
    }
    std::vector<uint8_t> row;
    for (int y = 0; y < side; ++y) {
        Row(y, side, side, row);
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&cinfo, &p, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(out) == 0;
}

[[noreturn]] void FailWriting(png_structp, png_const_charp message) {
    std::fprintf(stderr, "huge_pictures: %s\n", message);
    std::abort();
}

bool WritePng(const std::string& path, int side, bool interlaced) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    // A write error ends the program: no longjmp over the C++ locals below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, FailWriting, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, out);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, png_uint_32(side), png_uint_32(side), 8, PNG_COLOR_TYPE_RGB,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // libpng picks each pass's pixels out of whole rows, given once per pass.
    const int passes = interlaced ? png_set_interlace_handling(png) : 1;
    std::vector<uint8_t> row;
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < side; ++y) {
            Row(y, side, side, row);
            png_write_row(png, row.data());
        }
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(out) == 0;
}

bool WriteGif(const std::string& path, int side, bool interlaced) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (gif == nullptr) return false;
    GifColorType colours[256];
    for (int i = 0; i < 256; ++i) {
        colours[i] = GifColorType{GifByteType(i), GifByteType(255 - i), GifByteType(i / 2)};
    }
    ColorMapObject* map = GifMakeMapObject(256, colours);
    bool ok = EGifPutScreenDesc(gif, side, side, 8, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, side, side, interlaced, nullptr) == GIF_OK;
    std::vector<GifPixelType> line(static_cast<size_t>(side));
    // Lines go in the order the file stores them: by passes when interlaced.
    static constexpr int kStart[] = {0, 4, 2, 1};
    static constexpr int kStep[] = {8, 8, 4, 2};
    for (int pass = 0; ok && pass < (interlaced ? 4 : 1); ++pass) {
        const int start = interlaced ? kStart[pass] : 0;
        const int step = interlaced ? kStep[pass] : 1;
        for (int y = start; ok && y < side; y += step) {
            for (int x = 0; x < side; ++x)
                line[size_t(x)] = GifPixelType(((x / 256) + (y / 256)) % 256);
            ok = EGifPutLine(gif, line.data(), side) == GIF_OK;
        }
    }
    GifFreeMapObject(map);
    return EGifCloseFile(gif, &error) == GIF_OK && ok;
}

// In strips of 16 rows, or in tiles of 256 x 256.
bool WriteTiff(const std::string& path, int side, bool turned, bool tiled = false) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w8");
    if (tiff == nullptr) return false;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(side));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(side));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_ADOBE_DEFLATE));
    TIFFSetField(tiff, TIFFTAG_ZIPQUALITY, 1);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION,
                 uint16_t(turned ? ORIENTATION_RIGHTTOP : ORIENTATION_TOPLEFT));
    std::vector<uint8_t> row;
    bool ok = true;
    if (!tiled) {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(16));
        for (int y = 0; ok && y < side; ++y) {
            Row(y, side, side, row);
            ok = TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0) == 1;
        }
        TIFFClose(tiff);
        return ok;
    }
    constexpr int kTile = 256;
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, uint32_t(kTile));
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, uint32_t(kTile));
    // A row of tiles at a time; past the picture's edges a tile holds zeros.
    std::vector<uint8_t> band(size_t(side) * 3 * kTile);
    std::vector<uint8_t> tile(size_t(kTile) * kTile * 3);
    for (int top = 0; ok && top < side; top += kTile) {
        const int rows = std::min(kTile, side - top);
        for (int y = 0; y < rows; ++y) {
            Row(top + y, side, side, row);
            std::memcpy(band.data() + size_t(y) * row.size(), row.data(), row.size());
        }
        for (int left = 0; ok && left < side; left += kTile) {
            std::fill(tile.begin(), tile.end(), uint8_t{0});
            const int columns = std::min(kTile, side - left);
            for (int y = 0; y < rows; ++y) {
                std::memcpy(tile.data() + size_t(y) * kTile * 3,
                            band.data() + (size_t(y) * size_t(side) + size_t(left)) * 3,
                            size_t(columns) * 3);
            }
            ok = TIFFWriteTile(tiff, tile.data(), uint32_t(left), uint32_t(top), 0, 0) >= 0;
        }
    }
    TIFFClose(tiff);
    return ok;
}

void PutLittle32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

void PutLittle16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

// Writes `head`, then the picture's rows as `row_bytes(rgb, out)` stores them, the top row
// first or the bottom one.
template <typename RowBytes>
bool WriteRows(const std::string& path, int side, const std::vector<uint8_t>& head, bool bottom_up,
               RowBytes row_bytes) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    bool ok = std::fwrite(head.data(), 1, head.size(), out) == head.size();
    std::vector<uint8_t> rgb;
    std::vector<uint8_t> stored;
    for (int n = 0; ok && n < side; ++n) {
        const int y = bottom_up ? side - 1 - n : n;
        Row(y, side, side, rgb);
        stored.clear();
        row_bytes(rgb, stored);
        ok = std::fwrite(stored.data(), 1, stored.size(), out) == stored.size();
    }
    return std::fclose(out) == 0 && ok;
}

// Blue, green, red: the order both bitmaps and Targa files store a pixel in.
void PutBgr(const std::vector<uint8_t>& rgb, std::vector<uint8_t>& out) {
    for (size_t i = 0; i < rgb.size(); i += 3)
        out.insert(out.end(), {rgb[i + 2], rgb[i + 1], rgb[i]});
}

// An uncompressed 24-bit bitmap, bottom-up (rows of a side divisible by 4 need no padding).
bool WriteBmp(const std::string& path, int side) {
    const uint64_t data = uint64_t(side) * uint64_t(side) * 3;
    std::vector<uint8_t> head = {'B', 'M'};
    PutLittle32(head, uint32_t(std::min<uint64_t>(54 + data, UINT32_MAX)));
    PutLittle32(head, 0);
    PutLittle32(head, 54);
    PutLittle32(head, 40);
    PutLittle32(head, uint32_t(side));
    PutLittle32(head, uint32_t(side));
    PutLittle16(head, 1);
    PutLittle16(head, 24);
    for (int i = 0; i < 6; ++i) PutLittle32(head, 0);
    return WriteRows(path, side, head, true, [side](const std::vector<uint8_t>& rgb, auto& out) {
        PutBgr(rgb, out);
        out.resize(out.size() + (4 - size_t(side) * 3 % 4) % 4, 0);
    });
}

// A 24-bit Targa file, bottom row first: uncompressed (type 2) or run-length encoded (type
// 10, one packet never crossing a row's end).
bool WriteTarga(const std::string& path, int side, bool run_length) {
    std::vector<uint8_t> head = {0, 0, uint8_t(run_length ? 10 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0};
    PutLittle16(head, uint32_t(side));
    PutLittle16(head, uint32_t(side));
    head.push_back(24);
    head.push_back(0);
    return WriteRows(
        path, side, head, true, [run_length](const std::vector<uint8_t>& rgb, auto& out) {
            if (!run_length) return PutBgr(rgb, out);
            const size_t count = rgb.size() / 3;
            auto same = [&rgb](size_t a, size_t b) {
                return std::memcmp(&rgb[a * 3], &rgb[b * 3], 3) == 0;
            };
            for (size_t i = 0; i < count;) {
                size_t run = 1;
                while (i + run < count && run < 128 && same(i, i + run)) ++run;
                if (run > 1) {
                    out.push_back(uint8_t(127 + run));
                } else {
                    while (i + run < count && run < 128 && !same(i + run - 1, i + run)) ++run;
                    out.push_back(uint8_t(run - 1));
                }
                for (size_t k = 0; k < (out.back() >= 128 ? 1 : run); ++k) {
                    out.insert(out.end(),
                               {rgb[(i + k) * 3 + 2], rgb[(i + k) * 3 + 1], rgb[(i + k) * 3]});
                }
                i += run;
            }
        });
}

void PutChunk(std::vector<uint8_t>& out, const char* kind, const uint8_t* data, size_t size) {
    out.insert(out.end(), kind, kind + 4);
    PutLittle32(out, uint32_t(size));
    out.insert(out.end(), data, data + size);
    if (size % 2 != 0) out.push_back(0);
}

// A lossy WebP; turned, in an extended container with an EXIF chunk.
bool WriteLossyWebp(const std::string& path, int side, bool turned) {
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) return false;
    config.quality = 60;
    config.method = 0;
    // A million macroblocks' modes overflow the first partition's 512 KiB unless the encoder
    // may simplify them.
    config.partition_limit = 100;
    config.segments = 1;
    picture.use_argb = 0;
    picture.width = side;
    picture.height = side;
    std::vector<uint8_t> rgb(static_cast<size_t>(side) * static_cast<size_t>(side) * 3);
    std::vector<uint8_t> row;
    for (int y = 0; y < side; ++y) {
        Row(y, side, side, row);
        std::memcpy(rgb.data() + size_t(y) * size_t(side) * 3, row.data(), row.size());
    }
    if (!WebPPictureImportRGB(&picture, rgb.data(), side * 3)) return false;
    rgb = {};
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    const bool encoded = WebPEncode(&config, &picture) != 0;
    WebPPictureFree(&picture);
    if (!encoded) return false;
    // The simple container: "RIFF", size, "WEBP", then the "VP8 " chunk.
    std::vector<uint8_t> file(writer.mem, writer.mem + writer.size);
    WebPMemoryWriterClear(&writer);
    if (turned) {
        const std::vector<uint8_t> vp8(file.begin() + 12, file.end());
        const std::vector<uint8_t> exif = QuarterTurnExif(false);
        std::vector<uint8_t> body = {'W', 'E', 'B', 'P'};
        uint8_t extended[10] = {0x08};  // the EXIF flag, then the canvas size less one
        for (int i = 0; i < 3; ++i) {
            extended[4 + i] = uint8_t((side - 1) >> (8 * i));
            extended[7 + i] = uint8_t((side - 1) >> (8 * i));
        }
        PutChunk(body, "VP8X", extended, sizeof extended);
        body.insert(body.end(), vp8.begin(), vp8.end());
        PutChunk(body, "EXIF", exif.data(), exif.size());
        file = {'R', 'I', 'F', 'F'};
        PutLittle32(file, uint32_t(body.size()));
        file.insert(file.end(), body.begin(), body.end());
    }
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    return std::fclose(out) == 0 && written;
}

// A lossy WebP of flat grey whose alpha plane is compressed losslessly without colour
// indexing, so that libwebp decodes the plane through 32-bit pixels of its own: a few hundred
// kilobytes that ask for 5 bytes a pixel.
bool WriteWebpWithLosslessAlpha(const std::string& path, int side) {
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) return false;
    config.quality = 10;
    config.method = 0;
    config.partition_limit = 100;
    config.segments = 1;
    picture.use_argb = 0;
    picture.width = side;
    picture.height = side;
    if (!WebPPictureAlloc(&picture)) return false;
    const int chroma = (side + 1) / 2;
    for (int y = 0; y < side; ++y) std::memset(picture.y + size_t(y) * picture.y_stride, 128, side);
    for (int y = 0; y < chroma; ++y) {
        std::memset(picture.u + size_t(y) * picture.uv_stride, 128, chroma);
        std::memset(picture.v + size_t(y) * picture.uv_stride, 128, chroma);
    }
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    const bool encoded = WebPEncode(&config, &picture) != 0;
    WebPPictureFree(&picture);
    if (!encoded) return false;
    const std::vector<uint8_t> vp8(writer.mem + 12, writer.mem + writer.size);
    WebPMemoryWriterClear(&writer);
    // The alpha plane: method 1 (lossless), then an image stream without its header: no
    // transform, no colour cache, no meta codes, five simple codes of one symbol each (the
    // alpha, 200, is the green one).
    uint64_t bits = 0;
    int count = 0;
    std::vector<uint8_t> alpha = {1};
    auto put = [&](uint32_t value, int width) {
        bits |= uint64_t{value} << count;
        count += width;
        while (count >= 8) {
            alpha.push_back(uint8_t(bits));
            bits >>= 8;
            count -= 8;
        }
    };
    put(0, 3);
    for (const uint32_t symbol : {200u, 0u, 0u, 0u, 0u}) {
        put(1, 1);  // simple code
        put(0, 1);  // one symbol
        if (symbol < 2) {
            put(0, 1);
            put(symbol, 1);
        } else {
            put(1, 1);
            put(symbol, 8);
        }
    }
    if (count > 0) alpha.push_back(uint8_t(bits));
    std::vector<uint8_t> body = {'W', 'E', 'B', 'P'};
    uint8_t extended[10] = {0x10};  // the alpha flag, then the canvas size less one
    for (int i = 0; i < 3; ++i) {
        extended[4 + i] = uint8_t((side - 1) >> (8 * i));
        extended[7 + i] = uint8_t((side - 1) >> (8 * i));
    }
    PutChunk(body, "VP8X", extended, sizeof extended);
    PutChunk(body, "ALPH", alpha.data(), alpha.size());
    body.insert(body.end(), vp8.begin(), vp8.end());
    std::vector<uint8_t> file = {'R', 'I', 'F', 'F'};
    PutLittle32(file, uint32_t(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    return std::fclose(out) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fputs("usage: huge_pictures FOLDER [SIDE]\n", stderr);
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    const int side = argc == 3 ? std::atoi(argv[2]) : 16384;
    // Lossy WebP sides are at most 16383.
    const int webp_side = side > 16383 ? 16383 : side;
    const std::string s = std::to_string(side);
    const std::string w = std::to_string(webp_side);
    // Pictures already there are kept: they take minutes to write.
    bool ok = true;
    auto make = [&](const std::string& name, auto write) {
        const std::string path = folder + name;
        if (ok && !std::filesystem::exists(path)) ok = write(path);
        if (!ok) std::fprintf(stderr, "huge_pictures: could not write %s\n", path.c_str());
    };
    make("jpeg-" + s + ".jpg", [&](auto& p) { return WriteJpeg(p, side, false, false); });
    make("jpeg-" + s + "-turned.jpg", [&](auto& p) { return WriteJpeg(p, side, true, false); });
    make("jpeg-" + s + "-progressive.jpg",
         [&](auto& p) { return WriteJpeg(p, side, false, true); });
    make("png-" + s + ".png", [&](auto& p) { return WritePng(p, side, false); });
    make("png-" + s + "-interlaced.png", [&](auto& p) { return WritePng(p, side, true); });
    make("gif-" + s + ".gif", [&](auto& p) { return WriteGif(p, side, false); });
    make("gif-" + s + "-interlaced.gif", [&](auto& p) { return WriteGif(p, side, true); });
    make("tiff-" + s + ".tif", [&](auto& p) { return WriteTiff(p, side, false); });
    make("tiff-" + s + "-turned.tif", [&](auto& p) { return WriteTiff(p, side, true); });
    make("tiff-" + s + "-tiles.tif", [&](auto& p) { return WriteTiff(p, side, false, true); });
    make("bmp-" + s + ".bmp", [&](auto& p) { return WriteBmp(p, side); });
    make("targa-" + s + ".tga", [&](auto& p) { return WriteTarga(p, side, false); });
    make("targa-" + s + "-rle.tga", [&](auto& p) { return WriteTarga(p, side, true); });
    make("webp-" + w + ".webp", [&](auto& p) { return WriteLossyWebp(p, webp_side, false); });
    make("webp-" + w + "-turned.webp", [&](auto& p) { return WriteLossyWebp(p, webp_side, true); });
    // Asks for 5 bytes a pixel in libwebp's alpha decoding: 640 MB, over the default limit.
    make("webp-11300-lossless-alpha.webp",
         [&](auto& p) { return WriteWebpWithLosslessAlpha(p, 11300); });
    return ok ? 0 : 1;
}
