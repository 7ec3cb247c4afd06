// Loading a picture at another size while it is decoded must give exactly the picture that
// loading it whole and then rescaling gives, for every format, row order and kind of damage.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

#include "codec_fixtures.h"
#include "image/area_resample.h"
#include "image/band_decode.h"
#include "image/picture_buffer.h"
#include "image/picture_load.h"
#include "image/transparency.h"
#include "image_test_support.h"

namespace glyphcast {
namespace {

using testing::ByteWriter;
using testing::Pixels;

// Smooth shapes with fine grain, so that every rescaled pixel mixes different values.
Colour Busy(int x, int y) {
    const auto grain = static_cast<uint32_t>((x * 7919 + y * 104729) % 97);
    return MakeColour(static_cast<uint32_t>(x * 255 / 211) ^ grain,
                      static_cast<uint32_t>(y * 255 / 163),
                      (static_cast<uint32_t>(x + y) * 3 + grain) & 0xFF);
}

std::vector<uint8_t> Rgb(int width, int height) {
    std::vector<uint8_t> rgb;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Colour c = Busy(x, y);
            rgb.insert(rgb.end(), {static_cast<uint8_t>(RedOf(c)), static_cast<uint8_t>(GreenOf(c)),
                                   static_cast<uint8_t>(BlueOf(c))});
        }
    }
    return rgb;
}

// A 24-bit bitmap, bottom-up or (with a negative height) top-down.
std::vector<uint8_t> Bmp24(int width, int height, bool top_down) {
    const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    ByteWriter w;
    w.U8('B').U8('M').U32(54 + stride * static_cast<uint32_t>(height)).U32(0).U32(54);
    w.U32(40).U32(static_cast<uint32_t>(width));
    w.U32(static_cast<uint32_t>(top_down ? -height : height)).U16(1).U16(24).U32(0);
    w.U32(stride * static_cast<uint32_t>(height)).U32(0).U32(0).U32(0).U32(0);
    for (int n = 0; n < height; ++n) {
        const int y = top_down ? n : height - 1 - n;
        for (int x = 0; x < width; ++x) {
            const Colour c = Busy(x, y);
            w.U8(BlueOf(c)).U8(GreenOf(c)).U8(RedOf(c));
        }
        w.Zeros(stride - static_cast<uint32_t>(width) * 3);
    }
    return w.bytes;
}

// An RLE8 bitmap whose rows use runs, absolute runs, early ends of line and a delta that
// skips rows, and which ends (end of bitmap) before its top rows.
std::vector<uint8_t> BmpRle8(int width, int height) {
    ByteWriter data;
    for (int n = 0; n < height - 6; ++n) {
        if (n == 9) {
            data.U8(0).U8(2).U8(3).U8(4);  // delta: 3 right, 4 rows up
            n += 4;
        }
        const int x_end = n % 5 == 0 ? width / 2 : width;  // some rows end early
        for (int x = 0; x < x_end;) {
            const int run = std::min(x_end - x, 3 + (n + x) % 11);
            if ((n + x) % 2 == 0 && run >= 3) {
                data.U8(0).U8(static_cast<uint32_t>(run));  // absolute run
                for (int i = 0; i < run; ++i) data.U8(static_cast<uint32_t>((x + i) * n % 256));
                if (run % 2 != 0) data.U8(0);
            } else {
                data.U8(static_cast<uint32_t>(run)).U8(static_cast<uint32_t>(n * 17 % 256));
            }
            x += run;
        }
        data.U8(0).U8(0);
    }
    data.U8(0).U8(1);
    ByteWriter w;
    const uint32_t offset = 54 + 256 * 4;
    w.U8('B').U8('M').U32(offset + static_cast<uint32_t>(data.bytes.size())).U32(0).U32(offset);
    w.U32(40).U32(static_cast<uint32_t>(width)).U32(static_cast<uint32_t>(height)).U16(1).U16(8);
    w.U32(1).U32(static_cast<uint32_t>(data.bytes.size())).U32(0).U32(0).U32(256).U32(0);
    for (int i = 0; i < 256; ++i) {
        const Colour c = Busy(i, 255 - i);
        w.U8(BlueOf(c)).U8(GreenOf(c)).U8(RedOf(c)).U8(0);
    }
    w.Append(data.bytes);
    return w.bytes;
}

// A Targa file of type 2 (raw) or 10 (run-length) at 24 bits; descriptor bit 5 puts the
// first row at the top, bit 4 runs rows from the right.
std::vector<uint8_t> Targa(int width, int height, uint32_t type, uint32_t descriptor) {
    ByteWriter w;
    w.U8(0).U8(0).U8(type).U16(0).U16(0).U8(0).U16(0).U16(0);
    w.U16(static_cast<uint32_t>(width)).U16(static_cast<uint32_t>(height)).U8(24).U8(descriptor);
    const bool top = (descriptor & 32) != 0;
    const bool right = (descriptor & 16) != 0;
    std::vector<Colour> order;
    for (int n = 0; n < height; ++n) {
        for (int i = 0; i < width; ++i) {
            // Runs of equal pixels, so that run-length packets cross row ends.
            const int x = right ? width - 1 - i : i;
            const int y = top ? n : height - 1 - n;
            order.push_back((x / 5 + y) % 3 == 0 ? Busy(y, y) : Busy(x, y));
        }
    }
    auto pixel = [&w](Colour c) { w.U8(BlueOf(c)).U8(GreenOf(c)).U8(RedOf(c)); };
    if (type == 2) {
        for (Colour c : order) pixel(c);
        return w.bytes;
    }
    for (size_t i = 0; i < order.size();) {
        size_t same = 1;
        while (i + same < order.size() && same < 128 && order[i + same] == order[i]) ++same;
        if (same > 1) {
            w.U8(static_cast<uint32_t>(127 + same));
            pixel(order[i]);
            i += same;
        } else {
            const size_t count = std::min<size_t>(order.size() - i, 1 + i % 7);
            w.U8(static_cast<uint32_t>(count - 1));
            for (size_t k = 0; k < count; ++k) pixel(order[i + k]);
            i += count;
        }
    }
    return w.bytes;
}

// A Targa file of any type at the given pixel and map-entry depths, top row first. Pixels run
// in equal runs that cross row ends; a colour-mapped file's map is numbered from 5 and some
// of its indices fall outside the map. Run-length files mix repeat and literal packets.
std::vector<uint8_t> TargaOfType(int width, int height, uint32_t type, uint32_t bits,
                                 uint32_t entry_bits) {
    const uint32_t kind = type & 3;
    const uint32_t map_length = kind == 1 ? (bits == 8 ? 240 : 700) : 0;
    ByteWriter w;
    w.U8(3).U8(kind == 1 ? 1 : 0).U8(type).U16(kind == 1 ? 5 : 0).U16(map_length).U8(entry_bits);
    w.U16(0).U16(0).U16(static_cast<uint32_t>(width)).U16(static_cast<uint32_t>(height));
    w.U8(bits).U8(32 | (bits == 32 ? 8 : 0));
    w.U8('i').U8('d').U8('!');
    // A colour as `count` stored bytes: 5-bit fields in a 16-bit word, or blue, green, red
    // (and an alpha byte).
    auto colour_value = [](Colour c, uint32_t count) -> uint32_t {
        if (count == 2) return (RedOf(c) / 8) << 10 | (GreenOf(c) / 8) << 5 | BlueOf(c) / 8;
        return BlueOf(c) | GreenOf(c) << 8 | RedOf(c) << 16 | 0x80u << 24;
    };
    auto put = [&w](uint32_t value, uint32_t count) {
        for (uint32_t k = 0; k < count; ++k) w.U8((value >> (8 * k)) & 0xFF);
    };
    const uint32_t entry_bytes = (entry_bits + 7) / 8;
    for (uint32_t i = 0; i < map_length; ++i)
        put(colour_value(Busy(int(i), 7), entry_bytes), entry_bytes);
    const uint32_t bytes = (bits + 7) / 8;
    std::vector<uint32_t> order;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int key = (x / 5 + y) % 3 == 0 ? y : x * 31 + y;
            if (kind == 1) {
                order.push_back(5 + static_cast<uint32_t>(key) % (map_length + 3));
            } else if (kind == 3) {
                order.push_back(static_cast<uint32_t>(key) % 256 | (bits == 16 ? 0x4400u : 0u));
            } else {
                order.push_back(colour_value(Busy(key % 211, y), bytes));
            }
        }
    }
    if ((type & 8) == 0) {
        for (const uint32_t v : order) put(v, bytes);
        return w.bytes;
    }
    for (size_t i = 0; i < order.size();) {
        size_t same = 1;
        while (i + same < order.size() && same < 128 && order[i + same] == order[i]) ++same;
        if (same > 1) {
            w.U8(static_cast<uint32_t>(127 + same));
            put(order[i], bytes);
            i += same;
        } else {
            const size_t count = std::min<size_t>(order.size() - i, 1 + i % 7);
            w.U8(static_cast<uint32_t>(count - 1));
            for (size_t k = 0; k < count; ++k) put(order[i + k], bytes);
            i += count;
        }
    }
    return w.bytes;
}

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, double keep) {
    bytes.resize(static_cast<size_t>(static_cast<double>(bytes.size()) * keep));
    return bytes;
}

// Points entry `strip` of a little-endian TIFF's StripOffsets (or TileOffsets) array past the
// end of the file.
void PointStripAway(std::vector<uint8_t>& file, uint32_t strip,
                    uint32_t tag = TIFFTAG_STRIPOFFSETS) {
    auto u16 = [&](size_t at) { return static_cast<uint32_t>(file[at] | file[at + 1] << 8); };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    const size_t ifd = u32(4);
    for (size_t i = 0; i < u16(ifd); ++i) {
        const size_t entry = ifd + 2 + 12 * i;
        if (u16(entry) == tag && u16(entry + 2) == TIFF_LONG) {
            const size_t at = u32(entry + 8) + 4 * size_t{strip};
            for (int k = 0; k < 4; ++k) file[at + size_t(k)] = k == 3 ? 0x7F : 0;
        }
    }
}

struct Fixture {
    std::string name;
    std::vector<uint8_t> bytes;
};

std::vector<Fixture> Fixtures(const testing::TempDir& dir) {
    constexpr int kW = 211;  // odd sizes: no target divides them
    constexpr int kH = 163;
    std::vector<Fixture> out = {
        {"bmp bottom-up", Bmp24(kW, kH, false)},
        {"bmp top-down", Bmp24(kW, kH, true)},
        {"bmp rle8 with skipped rows", BmpRle8(kW, kH)},
        {"bmp rle8 cut short", Cut(BmpRle8(kW, kH), 0.4)},
        {"targa raw from the bottom", Targa(kW, kH, 2, 0)},
        {"targa raw from the top", Targa(kW, kH, 2, 32)},
        {"targa raw from the bottom right", Targa(kW, kH, 2, 16)},
        {"targa raw cut inside a row", Cut(Targa(kW, kH, 2, 0), 0.55)},
        {"targa rle from the bottom", Targa(kW, kH, 10, 0)},
        {"targa rle from the top right", Targa(kW, kH, 10, 48)},
        {"targa rle cut short", Cut(Targa(kW, kH, 10, 32), 0.6)},
    };
    const std::vector<uint8_t> rgb = Rgb(kW, kH);
    out.push_back({"jpeg", testing::EncodeJpeg({.width = kW, .height = kH, .samples = rgb})});
    out.push_back({"jpeg cut short",
                   Cut(testing::EncodeJpeg({.width = kW, .height = kH, .samples = rgb}), 0.5)});
    out.push_back(
        {"jpeg progressive",
         testing::EncodeJpeg({.width = kW, .height = kH, .progressive = true, .samples = rgb})});
    out.push_back(
        {"jpeg progressive cut short",
         Cut(testing::EncodeJpeg({.width = kW, .height = kH, .progressive = true, .samples = rgb}),
             0.7)});
    std::vector<uint8_t> cmyk;
    for (size_t i = 0; i < rgb.size(); i += 3) {
        cmyk.insert(cmyk.end(), {rgb[i], rgb[i + 1], rgb[i + 2], static_cast<uint8_t>(i % 251)});
    }
    out.push_back({"jpeg cmyk", testing::EncodeJpeg({.width = kW,
                                                     .height = kH,
                                                     .components = 4,
                                                     .stored_space = JCS_CMYK,
                                                     .samples = cmyk})});
    std::vector<std::vector<uint8_t>> rows;
    std::vector<std::vector<uint8_t>> rgba_rows;
    std::vector<Colour> colours;
    std::vector<uint8_t> alpha;
    std::vector<uint8_t> rgba;
    for (int y = 0; y < kH; ++y) {
        rows.emplace_back(rgb.begin() + y * kW * 3, rgb.begin() + (y + 1) * kW * 3);
        rgba_rows.emplace_back();
        for (int x = 0; x < kW; ++x) {
            const size_t i = (size_t(y) * kW + size_t(x)) * 3;
            const auto a = static_cast<uint8_t>((x * 5 + y * 3) % 256);
            rgba_rows.back().insert(rgba_rows.back().end(), {rgb[i], rgb[i + 1], rgb[i + 2], a});
            rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], a});
            colours.push_back(MakeColour(rgb[i], rgb[i + 1], rgb[i + 2]));
            alpha.push_back(a);
        }
    }
    out.push_back({"png with alpha", testing::EncodePng({.width = kW,
                                                         .height = kH,
                                                         .colour_type = PNG_COLOR_TYPE_RGB_ALPHA,
                                                         .rows = rgba_rows})});
    // Every orientation: the picture is rescaled as stored and turned afterwards.
    const std::vector<uint8_t> stored =
        testing::EncodeJpeg({.width = kW, .height = kH, .samples = rgb});
    for (int orientation = 2; orientation <= 8; ++orientation) {
        out.push_back({"jpeg of orientation " + std::to_string(orientation),
                       testing::WithExifSegment(stored, testing::OrientationExif(orientation))});
    }
    out.push_back(
        {"webp with alpha",
         testing::EncodeWebp(
             {.width = kW, .height = kH, .pixels = colours, .alpha = alpha, .exif = {}})});
    // WebP is fed to libwebp a piece at a time: lossy with and without alpha, cut short, and
    // a flat picture whose few bytes complete many rows at once.
    out.push_back({"webp lossy", testing::EncodeWebp({.width = kW,
                                                      .height = kH,
                                                      .pixels = colours,
                                                      .alpha = {},
                                                      .lossless = false,
                                                      .exif = {}})});
    out.push_back({"webp lossy with alpha", testing::EncodeWebp({.width = kW,
                                                                 .height = kH,
                                                                 .pixels = colours,
                                                                 .alpha = alpha,
                                                                 .lossless = false,
                                                                 .exif = {}})});
    out.push_back({"webp lossy with alpha cut short", Cut(out.back().bytes, 0.6)});
    out.push_back(
        {"webp lossless with alpha cut short",
         Cut(testing::EncodeWebp(
                 {.width = kW, .height = kH, .pixels = colours, .alpha = alpha, .exif = {}}),
             0.5)});
    out.push_back({"webp flat", testing::EncodeWebp({.width = kW * 3,
                                                     .height = kH * 4,
                                                     .pixels = std::vector<Colour>(
                                                         size_t{kW} * 3 * kH * 4, Busy(5, 9)),
                                                     .alpha = {},
                                                     .exif = {}})});
    // An animation's first frame smaller than its canvas is handed out row by row on it too,
    // transparent around the frame.
    const testing::WebpSpec lossy_frame{
        .width = kW, .height = kH, .pixels = colours, .alpha = {}, .lossless = false, .exif = {}};
    const testing::WebpSpec lossless_frame{
        .width = kW, .height = kH, .pixels = colours, .alpha = alpha, .exif = {}};
    const testing::WebpSpec cover{.width = kW + 40,
                                  .height = kH + 30,
                                  .pixels = std::vector<Colour>(size_t{kW + 40} * (kH + 30), 7),
                                  .alpha = {},
                                  .exif = {}};
    out.push_back(
        {"webp animation, lossy first frame inside its canvas",
         testing::EncodeWebpAnimation(kW + 40, kH + 30, {{lossy_frame, 20, 10}, {cover}})});
    out.push_back({"webp animation, lossless first frame in its canvas's corner",
                   testing::EncodeWebpAnimation(kW + 40, kH + 30, {{lossless_frame, 40, 30}})});
    out.push_back({"webp animation, first frame at the top left",
                   testing::EncodeWebpAnimation(kW + 40, kH + 30, {{lossy_frame, 0, 0}})});
    std::vector<uint8_t> indices;
    for (size_t i = 0; i < colours.size(); ++i)
        indices.push_back(static_cast<uint8_t>(i * 7 % 256));
    std::vector<Colour> palette;
    for (int i = 0; i < 256; ++i) palette.push_back(Busy(i, i * 3));
    out.push_back({"gif", testing::EncodeGif({.width = kW,
                                              .height = kH,
                                              .palette = palette,
                                              .frames = {{.width = kW,
                                                          .height = kH,
                                                          .indices = indices,
                                                          .palette = {},
                                                          .transparent = 3}}})});
    // Frames that hang over the screen's right and bottom edges, stored row after row and
    // interlaced: the rows below the screen are never decoded.
    std::vector<uint8_t> big_indices;
    for (int i = 0; i < (kW + 9) * (kH + 40); ++i)
        big_indices.push_back(static_cast<uint8_t>(i % 251));
    for (const bool interlaced : {false, true}) {
        const std::vector<uint8_t> over = testing::EncodeGif({.width = kW,
                                                              .height = kH,
                                                              .palette = palette,
                                                              .frames = {{.left = 5,
                                                                          .top = 3,
                                                                          .width = kW + 4,
                                                                          .height = kH + 37,
                                                                          .interlaced = interlaced,
                                                                          .indices = big_indices,
                                                                          .palette = {},
                                                                          .transparent = -1}}});
        const std::string name = interlaced ? "gif interlaced frame" : "gif frame";
        out.push_back({name + " past the screen", over});
        out.push_back({name + " past the screen, cut short", Cut(over, 0.6)});
    }
    out.push_back({"png", testing::EncodePng({.width = kW, .height = kH, .rows = rows})});
    out.push_back(
        {"png cut short", Cut(testing::EncodePng({.width = kW, .height = kH, .rows = rows}), 0.5)});
    out.push_back(
        {"png interlaced",
         testing::EncodePng({.width = kW, .height = kH, .interlaced = true, .rows = rows})});
    out.push_back(
        {"png interlaced cut short",
         Cut(testing::EncodePng({.width = kW, .height = kH, .interlaced = true, .rows = rows}),
             0.8)});
    const struct {
        const char* name;
        int rows_per_strip;
        int orientation;
        int compression;
    } tiffs[] = {
        {"tiff one row a strip", 1, ORIENTATION_TOPLEFT, COMPRESSION_NONE},
        {"tiff 7 rows a strip from the bottom", 7, ORIENTATION_BOTLEFT, COMPRESSION_NONE},
        {"tiff deflate from the bottom right", 16, ORIENTATION_BOTRIGHT, COMPRESSION_ADOBE_DEFLATE},
        {"tiff mirrored", 5, ORIENTATION_TOPRIGHT, COMPRESSION_NONE},
        {"tiff one strip", kH, ORIENTATION_TOPLEFT, COMPRESSION_LZW},
    };
    for (const auto& t : tiffs) {
        testing::WriteTiff(dir / "f.tif", kW, kH, 3, rgb, t.compression, t.orientation,
                           t.rows_per_strip);
        out.push_back({t.name, testing::ReadFile(dir / "f.tif")});
    }
    testing::WriteTiff(dir / "f.tif", kW, kH, 4, rgba, COMPRESSION_NONE, ORIENTATION_TOPLEFT, 5);
    out.push_back({"tiff with alpha", testing::ReadFile(dir / "f.tif")});
    testing::WriteTiff(dir / "f.tif", kW, kH, 3, rgb, COMPRESSION_NONE, ORIENTATION_LEFTBOT, 3);
    out.push_back({"tiff stored a quarter turn off", testing::ReadFile(dir / "f.tif")});
    // Strips lying past the end of the file: one in the middle, then the first one (the RGBA
    // reader then gives up on the whole picture).
    testing::WriteTiff(dir / "f.tif", kW, kH, 3, rgb, COMPRESSION_NONE, ORIENTATION_BOTLEFT, 4);
    std::vector<uint8_t> holed = testing::ReadFile(dir / "f.tif");
    PointStripAway(holed, 17);
    out.push_back({"tiff with a strip past the end", holed});
    PointStripAway(holed, 0);
    out.push_back({"tiff with its first strip past the end", holed});
    // Tiles of 48 x 32 leave part tiles at the right and at the bottom.
    const std::vector<uint16_t> values(rgb.begin(), rgb.end());
    const auto tiled = [&](const char* name, testing::TiffSpec spec, uint32_t tile_away = 0) {
        spec.width = kW;
        spec.height = kH;
        spec.tile_width = 48;
        spec.tile_height = 32;
        if (spec.values.empty()) spec.values = values;
        testing::WriteTiff(dir / "t.tif", spec);
        out.push_back({name, testing::ReadFile(dir / "t.tif")});
        if (tile_away > 0) PointStripAway(out.back().bytes, tile_away, TIFFTAG_TILEOFFSETS);
    };
    std::vector<uint16_t> rgba_values;
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgba_values.insert(rgba_values.end(),
                           {rgb[i], rgb[i + 1], rgb[i + 2], static_cast<uint16_t>(i % 251)});
    }
    tiled("tiff tiles", {.compression = COMPRESSION_ADOBE_DEFLATE});
    tiled("tiff tiles from the bottom right", {.orientation = ORIENTATION_BOTRIGHT});
    tiled("tiff tiles with alpha", {.samples = 4, .values = rgba_values});
    tiled("tiff tiles in planes", {.planes = true});
    tiled("tiff tiles with one past the end", {}, 7);
    tiled("tiff tiles with their last past the end", {}, 24);
    // The directory follows the tiles, so bytes at 40 % of the file are compressed data.
    std::vector<uint8_t> damaged_tiles = out[out.size() - 6].bytes;
    for (size_t i = 0; i < 16; ++i) damaged_tiles[damaged_tiles.size() * 2 / 5 + i] ^= 0xA5;
    out.push_back({"tiff tiles with damaged compressed data", damaged_tiles});
    // Samples in planes of their own, read a strip or a tile of every plane at a time. 33
    // strips of 5 rows, or 30 tiles, to a plane; a part past the end of the file in the second
    // plane, or the very first part: either is black and the rest is read.
    std::vector<uint16_t> grey_alpha;
    for (size_t i = 0; i < rgb.size(); i += 3) {
        grey_alpha.insert(grey_alpha.end(), {static_cast<uint16_t>(rgb[i] * 257),
                                             static_cast<uint16_t>(i * 37 % 65536)});
    }
    const struct {
        const char* name;
        testing::TiffSpec spec;
        std::vector<uint32_t> away;
    } planar[] = {
        {"tiff strips in planes",
         {.planes = true, .rows_per_strip = 5, .compression = COMPRESSION_ADOBE_DEFLATE},
         {}},
        {"tiff strips in planes with alpha from the bottom",
         {.samples = 4,
          .planes = true,
          .rows_per_strip = 7,
          .orientation = ORIENTATION_BOTLEFT,
          .values = rgba_values},
         {}},
        {"tiff grey and alpha planes of 16 bits",
         {.samples = 2, .bits = 16, .planes = true, .rows_per_strip = 3, .values = grey_alpha},
         {}},
        {"tiff strips in planes with one past the end",
         {.planes = true, .rows_per_strip = 5},
         {33 + 4}},
        {"tiff strips in planes with their first past the end",
         {.planes = true, .rows_per_strip = 5},
         {0}},
        {"tiff tiles in planes with one past the end",
         {.planes = true, .tile_width = 48, .tile_height = 32},
         {30 + 7}},
        {"tiff tiles in planes with their first past the end",
         {.planes = true, .tile_width = 48, .tile_height = 32},
         {0}},
    };
    for (const auto& p : planar) {
        testing::TiffSpec spec = p.spec;
        spec.width = kW;
        spec.height = kH;
        if (spec.values.empty()) spec.values = values;
        testing::WriteTiff(dir / "p.tif", spec);
        out.push_back({p.name, testing::ReadFile(dir / "p.tif")});
        for (const uint32_t part : p.away) {
            PointStripAway(out.back().bytes, part,
                           spec.tile_width > 0 ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS);
        }
    }
    return out;
}

// The sizes to load each fixture at: odd fractions, one pixel less, larger, and what the
// conversion's percentages give.
std::vector<PictureSize> TargetSizes(PictureSize own) {
    std::vector<PictureSize> sizes = {
        {1, 1},
        {own.width / 3, own.height / 7},
        {own.width - 1, own.height - 1},
        {own.width, own.height - 1},
        {own.width - 1, own.height},
        {own.width + 1, own.height + 2},
        {own.width * 2, own.height * 3 / 2},
        {own.width / 2, own.height * 2},
    };
    for (int percent : {1, 5, 30, 99, 101}) {
        sizes.push_back({percent * (own.width / 100), percent * (own.height / 100)});
    }
    return sizes;
}

// What LoadPictureResized must give: the whole picture rescaled to `size`, or the picture as it
// is at its own size or at one no picture can have.
Pixels WholeRescaled(const Result<Picture>& whole, PictureSize size) {
    if (size == PictureSize{whole->width(), whole->height()}) return testing::PixelsOf(whole);
    const Result<Picture> resized = ResizePicture(*whole, size.width, size.height);
    return testing::PixelsOf(resized ? resized : whole);
}

class ResizedLoadTest : public ::testing::Test {
  protected:
    void TearDown() override {
        SetPixelBudget(kDefaultPixelBudget);
        SetLoadBackground(std::nullopt);
    }
    testing::TempDir dir_;
};

TEST_F(ResizedLoadTest, EqualsLoadingWholeThenRescalingForEveryFormatAndDamage) {
    const std::vector<Fixture> fixtures = Fixtures(dir_);
    // Transparency dropped (the window's way), and laid on a colour (the converter's option).
    for (const std::optional<Colour> background :
         {std::optional<Colour>(), std::optional<Colour>(MakeColour(250, 128, 3))}) {
        SetLoadBackground(background);
        for (const Fixture& fixture : fixtures) {
            SCOPED_TRACE(fixture.name + (background ? " on a background" : ""));
            const Result<Picture> whole = testing::LoadBytes(fixture.bytes);
            ASSERT_TRUE(whole) << whole.reason();
            const PictureSize own{whole->width(), whole->height()};
            const int depth = whole->depth;
            const LoadDamage damage = whole->damage;
            for (const PictureSize size : TargetSizes(own)) {
                SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
                const Pixels expected = WholeRescaled(whole, size);
                const Result<Picture> loaded =
                    LoadPictureResizedFromMemory(fixture.bytes.data(), fixture.bytes.size(),
                                                 [size](PictureSize) { return size; });
                ASSERT_TRUE(loaded) << loaded.reason();
                const Pixels got = testing::PixelsOf(loaded);
                EXPECT_EQ(loaded->depth, depth);
                // Whichever way the rows were decoded, the damage is told alike.
                EXPECT_EQ(loaded->damage.found, damage.found);
                EXPECT_EQ(loaded->damage.good_rows, damage.good_rows);
                EXPECT_EQ(loaded->damage.rest_black, damage.rest_black);
                ASSERT_EQ(got.width, expected.width);
                ASSERT_EQ(got.height, expected.height);
                size_t differing = 0;
                for (size_t i = 0; i < got.pixels.size(); ++i)
                    differing += got.pixels[i] != expected.pixels[i];
                EXPECT_EQ(differing, 0u);
            }
        }
    }
}

TEST_F(ResizedLoadTest, DamagedFilesLoadAndTellWhereTheDamageStarts) {
    for (const Fixture& fixture : Fixtures(dir_)) {
        SCOPED_TRACE(fixture.name);
        const bool damaged = fixture.name.find("cut") != std::string::npos ||
                             fixture.name.find("past the end") != std::string::npos;
        const Result<Picture> loaded = testing::LoadBytes(fixture.bytes);
        ASSERT_TRUE(loaded) << loaded.reason();
        const LoadDamage damage = loaded->damage;
        EXPECT_EQ(damage.found, damaged);
        if (!damage.found) continue;
        const Pixels p = testing::PixelsOf(loaded);
        EXPECT_GE(damage.good_rows, 0);
        EXPECT_LT(damage.good_rows, p.height);
        EXPECT_EQ(DamageText(damage).find("damaged data after row " +
                                          std::to_string(damage.good_rows) + "; the rest "),
                  0u);
        // A GIF frame's surroundings show the screen's colour, damaged or not.
        if (!damage.rest_black || fixture.name.find("gif") != std::string::npos) continue;
        // The rows after the damage are black; the row the data ended in may be in part.
        int black = 0;
        for (int y = 0; y < p.height; ++y) {
            bool all = true;
            for (int x = 0; x < p.width && all; ++x) all = (p.At(x, y) & 0xFFFFFFu) == 0;
            black += all;
        }
        EXPECT_GE(black, p.height - damage.good_rows - 1);
        // (The bitmap's delta codes leave rows of their own black.)
        if (fixture.name.find("bmp") == std::string::npos) {
            EXPECT_LE(black, p.height - damage.good_rows);
        }
    }
    // A failed load tells no damage.
    const Result<Picture> failed = testing::LoadBytes({});
    EXPECT_FALSE(failed);
    EXPECT_FALSE(failed->damage.found);
}

TEST_F(ResizedLoadTest, SizesNoPictureCanHaveLoadThePictureAsItIs) {
    const std::vector<uint8_t> bmp = Bmp24(5, 4, false);
    const Result<Picture> loaded = testing::LoadBytes(bmp);
    ASSERT_TRUE(loaded);
    const Pixels whole = testing::PixelsOf(loaded);
    for (const PictureSize size :
         {PictureSize{0, 4}, PictureSize{5, -1}, PictureSize{40000, 2}, PictureSize{5, 4}}) {
        const Result<Picture> resized = LoadPictureResizedFromMemory(
            bmp.data(), bmp.size(), [size](PictureSize) { return size; });
        ASSERT_TRUE(resized);
        EXPECT_EQ(testing::PixelsOf(resized).pixels, whole.pixels)
            << size.width << " x " << size.height;
    }
}

TEST_F(ResizedLoadTest, ARescaledPictureBeyondTheBudgetFailsAndHoldsNoPicture) {
    const std::vector<uint8_t> bmp = Bmp24(20, 10, false);
    SetPixelBudget(200);
    const Result<Picture> whole = testing::LoadBytes(bmp);
    ASSERT_TRUE(whole) << whole.reason();
    const Result<Picture> resized =
        LoadPictureResizedFromMemory(bmp.data(), bmp.size(), [](PictureSize) {
            return PictureSize{21, 10};
        });
    EXPECT_FALSE(resized);
    EXPECT_FALSE(*resized);
    EXPECT_EQ(resized.reason(),
              "picture too large: 21 x 10 pixels, more than 200 (raise the limit with "
              "--max-pixels)");
}

// JPEG and PNG files are read through a small buffer while they are decoded, bitmaps in
// place; bytes in memory are read at once. Both must give the same picture, the same refusal and
// the same size probe, also for files longer than the buffer and files cut anywhere, on a buffer's
// edge included.
TEST_F(ResizedLoadTest, FilesReadAsStreamsLoadExactlyAsTheirBytesInMemory) {
    std::vector<Fixture> fixtures = Fixtures(dir_);
    constexpr int kW = 613;
    constexpr int kH = 419;
    const std::vector<uint8_t> rgb = Rgb(kW, kH);
    std::vector<std::vector<uint8_t>> rows;
    for (int y = 0; y < kH; ++y) {
        rows.emplace_back(rgb.begin() + y * kW * 3, rgb.begin() + (y + 1) * kW * 3);
    }
    const std::vector<uint8_t> jpeg =
        testing::EncodeJpeg({.width = kW, .height = kH, .quality = 100, .samples = rgb});
    const std::vector<uint8_t> progressive = testing::EncodeJpeg(
        {.width = kW, .height = kH, .quality = 100, .progressive = true, .samples = rgb});
    const std::vector<uint8_t> png = testing::EncodePng({.width = kW, .height = kH, .rows = rows});
    ASSERT_GT(jpeg.size(), size_t{2} << 16);
    ASSERT_GT(png.size(), size_t{2} << 16);
    for (const auto& [name, bytes] :
         {std::pair{"large jpeg", jpeg}, std::pair{"large progressive jpeg", progressive},
          std::pair{"large png", png}}) {
        fixtures.push_back({name, bytes});
        for (const size_t keep : {size_t{65536}, size_t{65537}, size_t{65536 * 2 - 1},
                                  bytes.size() / 2, bytes.size() - 1}) {
            fixtures.push_back(
                {std::string(name) + " cut to " + std::to_string(keep) + " bytes",
                 std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(keep))});
        }
    }
    // Bitmaps are read in place: uncompressed rows one at a time, run-length data through a
    // buffer of 64 KiB that starts at the pixel data (1078 bytes in for the palette file).
    const std::vector<uint8_t> bmp = Bmp24(kW, kH, false);
    const std::vector<uint8_t> rle = BmpRle8(kW, kH);
    ASSERT_GT(rle.size(), size_t{2} << 16);
    fixtures.push_back({"large bmp", bmp});
    fixtures.push_back({"large bmp top-down", Bmp24(kW, kH, true)});
    fixtures.push_back(
        {"bmp without its last row's padding", std::vector<uint8_t>(bmp.begin(), bmp.end() - 1)});
    fixtures.push_back(
        {"bmp cut inside its last row", std::vector<uint8_t>(bmp.begin(), bmp.end() - 5)});
    fixtures.push_back(
        {"bmp cut inside its headers", std::vector<uint8_t>(bmp.begin(), bmp.begin() + 30)});
    fixtures.push_back({"large bmp rle8", rle});
    for (const size_t keep : {size_t{1078 + 65535}, size_t{1078 + 65536}, size_t{1078 + 65537},
                              rle.size() / 2 + 1, rle.size() - 1}) {
        fixtures.push_back(
            {"large bmp rle8 cut to " + std::to_string(keep) + " bytes",
             std::vector<uint8_t>(rle.begin(), rle.begin() + static_cast<long>(keep))});
    }
    // Targa files are read in place as well, every type at every depth: uncompressed rows one
    // at a time, run-length data through a 64 KiB buffer that starts at the pixel data.
    const struct {
        uint32_t type, bits, entry_bits;
    } targa_types[] = {
        {1, 8, 24}, {1, 16, 15}, {9, 8, 32},  {9, 16, 16}, {2, 15, 0},  {2, 16, 0},
        {2, 24, 0}, {2, 32, 0},  {10, 15, 0}, {10, 16, 0}, {10, 24, 0}, {10, 32, 0},
        {3, 8, 0},  {3, 16, 0},  {11, 8, 0},  {11, 16, 0}, {2, 8, 0},
    };
    for (const auto& t : targa_types) {
        fixtures.push_back({"large targa type " + std::to_string(t.type) + " at " +
                                std::to_string(t.bits) + " bits, map entries of " +
                                std::to_string(t.entry_bits),
                            TargaOfType(kW, kH, t.type, t.bits, t.entry_bits)});
    }
    const std::vector<uint8_t> mapped_rle = TargaOfType(kW, kH, 9, 16, 24);
    ASSERT_GT(mapped_rle.size(), size_t{3} << 16);
    const size_t pixels_at = 18 + 3 + 700 * 3;
    for (const size_t keep :
         {size_t{10}, size_t{18 + 3 + 100}, pixels_at, pixels_at + 65535, pixels_at + 65536,
          pixels_at + 65537, mapped_rle.size() / 2 + 1, mapped_rle.size() - 1}) {
        fixtures.push_back({"large targa rle cut to " + std::to_string(keep) + " bytes",
                            std::vector<uint8_t>(mapped_rle.begin(),
                                                 mapped_rle.begin() + static_cast<long>(keep))});
    }
    const std::vector<uint8_t> raw32 = TargaOfType(kW, kH, 2, 32, 0);
    for (const size_t keep : {size_t{18 + 3 + kW * 4 * 7 + 2}, raw32.size() - 1}) {
        fixtures.push_back(
            {"large targa raw cut to " + std::to_string(keep) + " bytes",
             std::vector<uint8_t>(raw32.begin(), raw32.begin() + static_cast<long>(keep))});
    }
    std::vector<uint8_t> no_pixels = raw32;
    no_pixels[12] = no_pixels[13] = 0;  // width 0
    fixtures.push_back({"targa of width 0", no_pixels});
    std::vector<uint8_t> no_map = mapped_rle;
    no_map[1] = 0;  // colour-mapped without a map: refused
    fixtures.push_back({"colour-mapped targa without a map", no_map});

    std::vector<uint8_t> bad_header = jpeg;
    bad_header[2] = 0x00;  // no marker after the start of image
    fixtures.push_back({"jpeg without a marker after its start", bad_header});
    std::vector<uint8_t> bad_chunk = png;
    bad_chunk[12] = 'X';  // the first chunk is no longer IHDR
    fixtures.push_back({"png without its header chunk", bad_chunk});
    fixtures.push_back({"jpeg signature alone", {0xFF, 0xD8}});
    fixtures.push_back({"png signature alone", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}});

    const std::string path = (dir_.path() / "picture").string();
    const SizeRule rule = [](PictureSize own) {
        return PictureSize{own.width / 3 + 1, own.height / 5 + 1};
    };
    for (const Fixture& fixture : fixtures) {
        SCOPED_TRACE(fixture.name);
        testing::WriteFile(path, fixture.bytes);
        const Result<Picture> in_memory = testing::LoadBytes(fixture.bytes);
        const bool from_memory = in_memory.ok();
        const Pixels expected = testing::PixelsOf(in_memory);
        const Result<Picture> in_file = LoadPicture(path);
        EXPECT_EQ(in_file.ok(), from_memory);
        EXPECT_EQ(in_file.reason(), in_memory.reason());
        PictureSize probed;
        EXPECT_EQ(ProbePictureFile(path, probed).ok(), from_memory);
        if (!from_memory) continue;
        EXPECT_EQ(testing::PixelsOf(in_file).pixels, expected.pixels);
        EXPECT_EQ(probed, (PictureSize{expected.width, expected.height}));

        const Result<Picture> resized =
            LoadPictureResizedFromMemory(fixture.bytes.data(), fixture.bytes.size(), rule);
        ASSERT_TRUE(resized);
        const Result<Picture> resized_file = LoadPictureResized(path, rule);
        ASSERT_TRUE(resized_file) << resized_file.reason();
        EXPECT_EQ(testing::PixelsOf(resized_file).pixels, testing::PixelsOf(resized).pixels);
    }
}

// A picture stored in planes, read a strip or a tile of each plane at a time, is the picture
// stored interleaved, for every kind of sample and part; one whose parts need more than the
// decode memory limit is refused from its headers, naming what it needs.
TEST_F(ResizedLoadTest, PlanesGiveThePictureStoredInterleavedWithinTheMemoryLimit) {
    constexpr int kW = 150;
    constexpr int kH = 97;
    const struct {
        const char* name;
        testing::TiffSpec spec;
    } cases[] = {
        {"grey in strips", {.samples = 1, .rows_per_strip = 4}},
        {"grey of 16 bits in strips", {.samples = 1, .bits = 16, .rows_per_strip = 9}},
        {"rgb in one strip", {.samples = 3, .rows_per_strip = kH}},
        {"rgb turned, in strips", {.samples = 3, .rows_per_strip = 6, .orientation = 6}},
        {"rgba in strips", {.samples = 4, .rows_per_strip = 10}},
        {"rgba of 16 bits in tiles",
         {.samples = 4, .bits = 16, .tile_width = 32, .tile_height = 16}},
        {"rgb in tiles from the bottom right",
         {.samples = 3, .tile_width = 64, .tile_height = 48, .orientation = 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TiffSpec spec = c.spec;
        spec.width = kW;
        spec.height = kH;
        for (int i = 0; i < kW * kH * spec.samples; ++i) {
            spec.values.push_back(
                static_cast<uint16_t>((i * 7919 % 65521) >> (spec.bits == 8 ? 8 : 0)));
        }
        testing::WriteTiff(dir_.path() / "interleaved.tif", spec);
        spec.planes = true;
        testing::WriteTiff(dir_.path() / "planes.tif", spec);
        const Result<Picture> interleaved = LoadPicture((dir_.path() / "interleaved.tif").string());
        ASSERT_TRUE(interleaved);
        const Result<Picture> planes = LoadPicture((dir_.path() / "planes.tif").string());
        ASSERT_TRUE(planes) << planes.reason();
        EXPECT_EQ(testing::PixelsOf(planes).pixels, testing::PixelsOf(interleaved).pixels);
    }
    // One strip of 97 rows: 150 x 97 bytes in each of three planes, and a band of 150 x 97
    // pixels of 4 bytes, 101850 bytes in all.
    testing::TiffSpec one_strip{.width = kW, .height = kH, .planes = true, .rows_per_strip = kH};
    one_strip.values.assign(kW * kH * 3, 90);
    testing::WriteTiff(dir_.path() / "planes.tif", one_strip);
    const std::string path = (dir_.path() / "planes.tif").string();
    SetDecodeMemoryLimit(101850);
    const Result<Picture> within = LoadPicture(path);
    EXPECT_TRUE(within) << within.reason();
    SetDecodeMemoryLimit(101849);
    const Result<Picture> beyond = LoadPicture(path);
    EXPECT_FALSE(beyond);
    EXPECT_EQ(beyond.reason(),
              "TIFF file with separate planes in strips of 97 rows needs 1 MB "
              "to decode, more than the 1 MB limit" +
                  std::string(kRaiseDecodeMemoryHint));
    SetDecodeMemoryLimit(kDefaultDecodeMemory);
}

// Readers that need no exact result let libjpeg decode a JPEG at a fraction of its size first:
// the result must stay close to the exact one, and nothing else may change.
TEST_F(ResizedLoadTest, ApproximateLoadsReduceOnlyJpegsAndWebpsThatStayAtLeastTheWantedSize) {
    constexpr int kW = 1203;
    constexpr int kH = 907;
    // A photo's smooth shapes with fine grain (the sawtooth of Busy would make any shift of
    // the sampling grid look like a large error).
    std::vector<uint8_t> rgb;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const int grain = (x * 7919 + y * 104729) % 9;
            rgb.insert(rgb.end(), {static_cast<uint8_t>(x * 246 / kW + grain),
                                   static_cast<uint8_t>(y * 246 / kH + grain),
                                   static_cast<uint8_t>((x + y) * 246 / (kW + kH) + grain)});
        }
    }
    std::vector<std::vector<uint8_t>> rows;
    for (int y = 0; y < kH; ++y) {
        rows.emplace_back(rgb.begin() + y * kW * 3, rgb.begin() + (y + 1) * kW * 3);
    }
    const std::vector<uint8_t> jpeg =
        testing::EncodeJpeg({.width = kW, .height = kH, .quality = 95, .samples = rgb});
    const std::vector<uint8_t> png = testing::EncodePng({.width = kW, .height = kH, .rows = rows});
    std::vector<Colour> colours;
    for (size_t i = 0; i < rgb.size(); i += 3)
        colours.push_back(MakeColour(rgb[i], rgb[i + 1], rgb[i + 2]));
    const std::vector<uint8_t> webp = testing::EncodeWebp(
        {.width = kW, .height = kH, .pixels = colours, .alpha = {}, .exif = {}});
    struct Case {
        const char* name;
        const std::vector<uint8_t>& bytes;
        PictureSize size;
        bool reduced;
    };
    const Case cases[] = {
        {"jpeg to an eighth or less", jpeg, {150, 75}, true},
        {"jpeg to just under half", jpeg, {601, 453}, true},
        {"jpeg to a little over an eighth, enlarged", jpeg, {170, 120}, true},
        {"jpeg to more than half a side", jpeg, {603, 100}, false},
        {"png", png, {150, 75}, false},
        {"webp to an eighth or less", webp, {150, 75}, true},
        {"webp to more than half a side", webp, {603, 100}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SizeRule rule = [size = c.size](PictureSize) { return size; };
        const Result<Picture> exact_load =
            LoadPictureResizedFromMemory(c.bytes.data(), c.bytes.size(), rule);
        ASSERT_TRUE(exact_load);
        const Pixels exact = testing::PixelsOf(exact_load);
        const Result<Picture> approximate_load = LoadPictureResizedFromMemory(
            c.bytes.data(), c.bytes.size(), rule, RescaleFidelity::kApproximate);
        ASSERT_TRUE(approximate_load);
        const Pixels approximate = testing::PixelsOf(approximate_load);
        ASSERT_EQ(approximate.width, c.size.width);
        ASSERT_EQ(approximate.height, c.size.height);
        if (!c.reduced) {
            EXPECT_EQ(approximate.pixels, exact.pixels);
            continue;
        }
        // Close to the exact result everywhere, and not the exact path by another name.
        uint64_t total = 0;
        int largest = 0;
        for (size_t i = 0; i < exact.pixels.size(); ++i) {
            for (const int shift : {0, 8, 16}) {
                const int difference =
                    std::abs(static_cast<int>((exact.pixels[i] >> shift) & 0xFF) -
                             static_cast<int>((approximate.pixels[i] >> shift) & 0xFF));
                total += static_cast<uint64_t>(difference);
                largest = std::max(largest, difference);
            }
        }
        const double mean =
            static_cast<double>(total) / (3.0 * static_cast<double>(exact.pixels.size()));
        EXPECT_GT(total, 0u);
        EXPECT_LT(mean, 2.0);
        EXPECT_LE(largest, 12);
    }
}

// The eighth decode may fall a little short of the wanted size, but only when it nearly
// reaches it on both sides: stripes the wanted size shows must survive when either side would
// need a real enlargement (an eighth keeps one mean per 8 x 8 block, which smears stripes 24
// pixels apart that a quarter keeps).
TEST_F(ResizedLoadTest, ApproximateLoadsTakeAShortEighthOnlyWhenBothSidesNearlyReachTheSize) {
    constexpr int kW = 1203;
    constexpr int kH = 907;
    struct Case {
        const char* name;
        bool acrossRows;  // stripes change along y (else along x)
        PictureSize size;
    };
    const Case cases[] = {
        {"rows short, columns nearly there", true, {170, 200}},
        {"columns short, rows nearly there", false, {300, 120}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> rgb;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const int along = c.acrossRows ? y : x;
                const auto v = static_cast<uint8_t>(128.0 + 100.0 * std::sin(along * 6.2832 / 24));
                rgb.insert(rgb.end(), {v, v, v});
            }
        }
        const std::vector<uint8_t> jpeg =
            testing::EncodeJpeg({.width = kW, .height = kH, .quality = 95, .samples = rgb});
        const SizeRule rule = [size = c.size](PictureSize) { return size; };
        const Result<Picture> exact_load =
            LoadPictureResizedFromMemory(jpeg.data(), jpeg.size(), rule);
        ASSERT_TRUE(exact_load);
        const Pixels exact = testing::PixelsOf(exact_load);
        const Result<Picture> approximate_load = LoadPictureResizedFromMemory(
            jpeg.data(), jpeg.size(), rule, RescaleFidelity::kApproximate);
        ASSERT_TRUE(approximate_load);
        const Pixels approximate = testing::PixelsOf(approximate_load);
        ASSERT_EQ(approximate.pixels.size(), exact.pixels.size());
        uint64_t total = 0;
        for (size_t i = 0; i < exact.pixels.size(); ++i) {
            total +=
                static_cast<uint64_t>(std::abs(static_cast<int>(GreenOf(exact.pixels[i])) -
                                               static_cast<int>(GreenOf(approximate.pixels[i]))));
        }
        // A quarter's scaled transform stays within about 9 levels of the exact mean on these
        // stripes; an eighth enlarged along the short side is off by about 40.
        EXPECT_LT(static_cast<double>(total) / static_cast<double>(exact.pixels.size()), 20.0);
    }
}

// Readers of brightness alone let libjpeg decode a reduced JPEG to its brightness: each pixel
// is then grey and close to the brightness of the colour load's pixel, and a damaged or cut
// file tells the same damage both ways. Files without a brightness component (CMYK) load in
// colour as before.
TEST_F(ResizedLoadTest, GreyLoadsOfReducedJpegsGiveTheColourLoadsBrightnessAndDamage) {
    constexpr int kW = 1203;
    constexpr int kH = 907;
    // Red along x, green along y, blue along the diagonal, with grain: a channel taken for the
    // brightness is far from it.
    std::vector<uint8_t> rgb;
    std::vector<uint8_t> grey;
    std::vector<uint8_t> cmyk;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const int grain = (x * 7919 + y * 104729) % 9;
            const auto r = static_cast<uint8_t>(x * 246 / kW + grain);
            const auto g = static_cast<uint8_t>(y * 246 / kH + grain);
            const auto b = static_cast<uint8_t>((x + y) * 246 / (kW + kH) + grain);
            rgb.insert(rgb.end(), {r, g, b});
            grey.push_back(static_cast<uint8_t>((r + 2 * g + b) / 4));
            cmyk.insert(cmyk.end(), {r, g, b, static_cast<uint8_t>(grain * 20)});
        }
    }
    const std::vector<uint8_t> jpeg =
        testing::EncodeJpeg({.width = kW, .height = kH, .quality = 90, .samples = rgb});
    const std::vector<uint8_t> progressive = testing::EncodeJpeg(
        {.width = kW, .height = kH, .quality = 90, .progressive = true, .samples = rgb});
    // A marker in the middle of the entropy-coded data: libjpeg decodes on from made-up data.
    std::vector<uint8_t> damaged = jpeg;
    damaged[damaged.size() * 3 / 5] = 0xFF;
    damaged[damaged.size() * 3 / 5 + 1] = 0xD9;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        PictureSize size;
        bool colourOnly;  // no brightness component to decode alone
    };
    const Case cases[] = {
        {"to an eighth", jpeg, {150, 75}, false},
        {"to a quarter", jpeg, {300, 226}, false},
        {"progressive to a half", progressive, {601, 453}, false},
        {"cut short", Cut(jpeg, 0.5), {150, 75}, false},
        {"damaged entropy data", damaged, {300, 226}, false},
        {"progressive cut short", Cut(progressive, 0.7), {150, 75}, false},
        {"grey",
         testing::EncodeJpeg({.width = kW, .height = kH, .components = 1, .samples = grey}),
         {150, 75},
         false},
        {"cmyk",
         testing::EncodeJpeg({.width = kW,
                              .height = kH,
                              .components = 4,
                              .stored_space = JCS_CMYK,
                              .samples = cmyk}),
         {150, 75},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SizeRule rule = [size = c.size](PictureSize) { return size; };
        const Result<Picture> colour_load = LoadPictureResizedFromMemory(
            c.bytes.data(), c.bytes.size(), rule, RescaleFidelity::kApproximate);
        const Result<Picture> grey_load = LoadPictureResizedFromMemory(
            c.bytes.data(), c.bytes.size(), rule, RescaleFidelity::kApproximateGrey);
        ASSERT_TRUE(colour_load);
        ASSERT_TRUE(grey_load);
        EXPECT_EQ(grey_load->damage.found, colour_load->damage.found);
        EXPECT_EQ(grey_load->damage.good_rows, colour_load->damage.good_rows);
        EXPECT_EQ(grey_load->damage.rest_black, colour_load->damage.rest_black);
        const Pixels colour = testing::PixelsOf(colour_load);
        const Pixels brightness = testing::PixelsOf(grey_load);
        ASSERT_EQ(brightness.width, c.size.width);
        ASSERT_EQ(brightness.height, c.size.height);
        if (c.colourOnly) {
            EXPECT_EQ(brightness.pixels, colour.pixels);
            continue;
        }
        // Past damage that libjpeg decodes on, the made-up colour components may lie far
        // outside what RGB can hold, and the colour load's brightness is then clamped: only
        // the rows above it compare.
        const LoadDamage& damage = colour_load->damage;
        const size_t compared =
            damage.found && !damage.rest_black
                ? static_cast<size_t>(damage.good_rows * c.size.height / kH) * c.size.width
                : colour.pixels.size();
        double total = 0;
        double largest = 0;
        size_t coloured = 0;
        for (size_t i = 0; i < colour.pixels.size(); ++i) {
            const Colour q = brightness.pixels[i];
            ASSERT_EQ(RedOf(q), GreenOf(q));
            ASSERT_EQ(RedOf(q), BlueOf(q));
        }
        for (size_t i = 0; i < compared; ++i) {
            const Colour p = colour.pixels[i];
            const Colour q = brightness.pixels[i];
            if (RedOf(p) != GreenOf(p) || RedOf(p) != BlueOf(p)) ++coloured;
            const double luma = 0.299 * RedOf(p) + 0.587 * GreenOf(p) + 0.114 * BlueOf(p);
            const double difference = std::abs(luma - static_cast<double>(RedOf(q)));
            total += difference;
            largest = std::max(largest, difference);
        }
        ASSERT_GT(compared, colour.pixels.size() / 4);
        EXPECT_LT(total / static_cast<double>(compared), 0.5);
        EXPECT_LE(largest, 1.5);
        if (std::string(c.name) != "grey") {
            EXPECT_GT(coloured, compared / 4);
        }
    }
}

// Interlaced pictures are read into the rescale by passes, each pass by a reading of the file
// of its own. Every row must still be the whole read's, for every pixel layout, for sizes
// whose passes are partly empty, and wherever the data is cut short or damaged (a damaged pass
// ends every pass stored after it, as it ends the whole read).
TEST_F(ResizedLoadTest, InterlacedPicturesReadByPassesEqualTheWholeReadWhereverDamaged) {
    auto flip_byte = [](std::vector<uint8_t> bytes, double at) {
        bytes[static_cast<size_t>(static_cast<double>(bytes.size()) * at)] ^= 0x5A;
        return bytes;
    };
    std::vector<Fixture> pictures;
    const PictureSize sizes[] = {{1, 1}, {3, 5}, {7, 9}, {9, 2}, {61, 47}};
    for (const PictureSize size : sizes) {
        const std::string side = std::to_string(size.width) + " x " + std::to_string(size.height);
        std::vector<std::vector<uint8_t>> rgb_rows, rgba_rows, index_rows, grey_rows, deep_rows;
        for (int y = 0; y < size.height; ++y) {
            rgb_rows.emplace_back();
            rgba_rows.emplace_back();
            index_rows.emplace_back((size.width + 1) / 2, 0);
            grey_rows.emplace_back((size.width + 7) / 8, 0);
            deep_rows.emplace_back();
            for (int x = 0; x < size.width; ++x) {
                const Colour c = Busy(x, y);
                const auto r = static_cast<uint8_t>(RedOf(c));
                const auto g = static_cast<uint8_t>(GreenOf(c));
                const auto b = static_cast<uint8_t>(BlueOf(c));
                rgb_rows.back().insert(rgb_rows.back().end(), {r, g, b});
                rgba_rows.back().insert(rgba_rows.back().end(),
                                        {r, g, b, static_cast<uint8_t>(x * 37 + y * 11)});
                index_rows.back()[size_t(x) / 2] |=
                    static_cast<uint8_t>(((x + 3 * y) % 16) << (x % 2 == 0 ? 4 : 0));
                if ((x + y) % 3 != 0) grey_rows.back()[size_t(x) / 8] |= 0x80 >> (x % 8);
                deep_rows.back().insert(deep_rows.back().end(), {r, g, g, b, b, r});
            }
        }
        std::vector<Colour> palette;
        for (int i = 0; i < 16; ++i) palette.push_back(Busy(i * 13, i * 7));
        const int w = size.width;
        const int h = size.height;
        pictures.push_back(
            {"rgb " + side,
             testing::EncodePng({.width = w, .height = h, .interlaced = true, .rows = rgb_rows})});
        pictures.push_back({"rgba " + side, testing::EncodePng({.width = w,
                                                                .height = h,
                                                                .colour_type = PNG_COLOR_TYPE_RGBA,
                                                                .interlaced = true,
                                                                .rows = rgba_rows})});
        pictures.push_back({"4-bit palette with transparency " + side,
                            testing::EncodePng({.width = w,
                                                .height = h,
                                                .colour_type = PNG_COLOR_TYPE_PALETTE,
                                                .bit_depth = 4,
                                                .interlaced = true,
                                                .rows = index_rows,
                                                .palette = palette,
                                                .palette_alpha = {0, 128, 255, 7}})});
        pictures.push_back({"1-bit grey with a transparent level " + side,
                            testing::EncodePng({.width = w,
                                                .height = h,
                                                .colour_type = PNG_COLOR_TYPE_GRAY,
                                                .bit_depth = 1,
                                                .interlaced = true,
                                                .rows = grey_rows,
                                                .transparent_grey = 1})});
        pictures.push_back({"16-bit rgb " + side, testing::EncodePng({.width = w,
                                                                      .height = h,
                                                                      .bit_depth = 16,
                                                                      .interlaced = true,
                                                                      .rows = deep_rows})});
    }
    // Interlaced GIF frames, inside the screen and past its bottom edge.
    std::vector<Colour> palette;
    for (int i = 0; i < 256; ++i) palette.push_back(Busy(i, i * 3));
    for (const int frame_height : {40, 90}) {
        std::vector<uint8_t> indices;
        for (int i = 0; i < 57 * frame_height; ++i)
            indices.push_back(static_cast<uint8_t>(i * 7 % 251));
        pictures.push_back({"gif interlaced frame of " + std::to_string(frame_height) + " rows",
                            testing::EncodeGif({.width = 61,
                                                .height = 67,
                                                .palette = palette,
                                                .frames = {{.left = 2,
                                                            .top = 5,
                                                            .width = 57,
                                                            .height = frame_height,
                                                            .interlaced = true,
                                                            .indices = indices,
                                                            .palette = {},
                                                            .transparent = 9}}})});
    }
    std::vector<Fixture> fixtures;
    for (const Fixture& picture : pictures) {
        fixtures.push_back(picture);
        // Cuts and a damaged byte in each stretch of the passes: the first passes take the
        // first 1/64 and so on, the last pass the second half.
        for (const double at : {0.3, 0.55, 0.7, 0.85, 0.97}) {
            fixtures.push_back(
                {picture.name + " cut at " + std::to_string(at), Cut(picture.bytes, at)});
            fixtures.push_back(
                {picture.name + " damaged at " + std::to_string(at), flip_byte(picture.bytes, at)});
        }
    }
    const std::filesystem::path file = dir_ / "interlaced";
    for (const Fixture& fixture : fixtures) {
        SCOPED_TRACE(fixture.name);
        const Result<Picture> whole = testing::LoadBytes(fixture.bytes);
        if (!whole) continue;  // refused from its headers
        const PictureSize own{whole->width(), whole->height()};
        testing::WriteFile(file, fixture.bytes);
        for (const PictureSize size : {PictureSize{1, 1}, PictureSize{own.width, own.height + 1},
                                       PictureSize{own.width * 2 / 3 + 1, own.height / 2 + 1}}) {
            SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
            const Pixels expected = WholeRescaled(whole, size);
            const SizeRule rule = [size](PictureSize) { return size; };
            const Result<Picture> from_memory =
                LoadPictureResizedFromMemory(fixture.bytes.data(), fixture.bytes.size(), rule);
            ASSERT_TRUE(from_memory) << from_memory.reason();
            EXPECT_EQ(testing::PixelsOf(from_memory).pixels, expected.pixels) << "from memory";
            const Result<Picture> from_file = LoadPictureResized(file.string(), rule);
            ASSERT_TRUE(from_file) << from_file.reason();
            EXPECT_EQ(testing::PixelsOf(from_file).pixels, expected.pixels) << "from the file";
        }
    }
}

// An 8-bit grey TIFF of Deflate strips written raw. Strip `long_strip` holds the stream of
// `extra` bytes more than the strip has room for: libtiff stops where the room ends, without
// a word of complaint, and may leave the strip's last bytes unwritten. The strip before it is
// `shade` plus a pattern, the others light grey.
std::vector<uint8_t> GreyDeflateTiff(const std::filesystem::path& path, int width, int height,
                                     int rows_per_strip, int long_strip, int extra, int shade) {
    TIFFSetWarningHandler(nullptr);
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr) std::abort();
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(1));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(8));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, static_cast<uint16_t>(PHOTOMETRIC_MINISBLACK));
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, static_cast<uint16_t>(COMPRESSION_ADOBE_DEFLATE));
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(rows_per_strip));
    for (int strip = 0; strip * rows_per_strip < height; ++strip) {
        const int rows = std::min(rows_per_strip, height - strip * rows_per_strip);
        const int base = strip == long_strip - 1 ? shade : 200;
        // A repeating pattern packs into long matches, so one of them crosses the strip's end.
        const int count = rows * width + (strip == long_strip ? extra : 0);
        std::vector<uint8_t> raw;
        for (int i = 0; i < count; ++i) {
            raw.push_back(static_cast<uint8_t>(base + (i * 7 + strip) % 50));
        }
        uLongf size = compressBound(static_cast<uLong>(raw.size()));
        std::vector<uint8_t> packed(size);
        if (compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size())) != Z_OK) {
            std::abort();
        }
        TIFFWriteRawStrip(tiff, static_cast<uint32_t>(strip), packed.data(),
                          static_cast<tmsize_t>(size));
    }
    TIFFClose(tiff);
    return testing::ReadFile(path);
}

// A TIFF in strips is read strip by strip into the rescale, clean or damaged: both ways must
// give the whole read's picture, rescaled.
TEST_F(ResizedLoadTest, TiffStripsReadOneAtATimeEqualTheWholeRead) {
    constexpr int kW = 211;
    constexpr int kH = 163;
    const std::vector<uint8_t> rgb = Rgb(kW, kH);
    std::vector<uint8_t> rgba;
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], static_cast<uint8_t>(i % 253)});
    }
    const auto tiff = [this](int samples, const std::vector<uint8_t>& pixels, int compression,
                             int rows_per_strip) {
        testing::WriteTiff(dir_.path() / "f.tif", kW, kH, samples, pixels, compression,
                           ORIENTATION_TOPLEFT, rows_per_strip);
        return testing::ReadFile(dir_.path() / "f.tif");
    };
    std::vector<uint8_t> holed = tiff(3, rgb, COMPRESSION_NONE, 4);
    PointStripAway(holed, 17);
    // The directory follows the strips, so bytes at 40 % of the file are compressed data.
    std::vector<uint8_t> damaged = tiff(3, rgb, COMPRESSION_ADOBE_DEFLATE, 8);
    for (size_t i = 0; i < 16; ++i) damaged[damaged.size() * 2 / 5 + i] ^= 0xA5;
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"7 rows a strip", tiff(3, rgb, COMPRESSION_NONE, 7)},
        {"deflate, 16 rows a strip", tiff(3, rgb, COMPRESSION_ADOBE_DEFLATE, 16)},
        {"with alpha", tiff(4, rgba, COMPRESSION_LZW, 5)},
        {"one strip", tiff(3, rgb, COMPRESSION_NONE, kH)},
        {"a strip past the end", holed},
        {"damaged compressed data", damaged},
        {"a deflate strip that ends short",
         GreyDeflateTiff(dir_.path() / "g.tif", kW, kH, 16, 6, 485, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<Picture> whole = testing::LoadBytes(c.bytes);
        ASSERT_TRUE(whole) << whole.reason();
        const Result<Picture> resized = ResizePicture(*whole, kW - 1, kH - 1);
        ASSERT_TRUE(resized);
        const Result<Picture> loaded =
            LoadPictureResizedFromMemory(c.bytes.data(), c.bytes.size(), [](PictureSize) {
                return PictureSize{kW - 1, kH - 1};
            });
        ASSERT_TRUE(loaded);
        EXPECT_EQ(testing::PixelsOf(loaded).pixels, testing::PixelsOf(resized).pixels);
    }
}

// Tiles are put where the RGBA reader puts them: a picture in tiles, whole or part tiles at
// the edges, loads as the same picture in strips does, whole and rescaled.
TEST_F(ResizedLoadTest, TiffTilesLoadAsTheSamePictureInStrips) {
    constexpr int kW = 211;
    constexpr int kH = 163;
    const std::vector<uint8_t> rgb = Rgb(kW, kH);
    const auto values = [&rgb](int samples, int scale) {
        std::vector<uint16_t> out;
        for (size_t i = 0; i < rgb.size(); i += 3) {
            for (int s = 0; s < samples; ++s) {
                out.push_back(static_cast<uint16_t>(rgb[i + static_cast<size_t>(s)] * scale));
            }
        }
        return out;
    };
    const struct {
        const char* name;
        testing::TiffSpec spec;
    } cases[] = {
        {"rgb in tiles of 16 x 16", {.tile_width = 16, .tile_height = 16, .values = values(3, 1)}},
        {"rgb in one tile larger than the picture",
         {.tile_width = 256, .tile_height = 256, .values = values(3, 1)}},
        {"rgb in tiles of 224 x 16",
         {.tile_width = 224, .tile_height = 16, .values = values(3, 1)}},
        {"grey in tiles of 32 x 48",
         {.samples = 1, .tile_width = 32, .tile_height = 48, .values = values(1, 1)}},
        {"straight alpha in tiles of 64 x 16",
         {.samples = 4, .tile_width = 64, .tile_height = 16, .values = values(4, 1)}},
        {"16 bits in tiles of 48 x 32",
         {.bits = 16, .tile_width = 48, .tile_height = 32, .values = values(3, 257)}},
    };
    const std::string path = (dir_.path() / "t.tif").string();
    const SizeRule rule = [](PictureSize) { return PictureSize{kW / 3, kH / 4}; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TiffSpec spec = c.spec;
        spec.width = kW;
        spec.height = kH;
        spec.tile_width = 0;
        spec.rows_per_strip = 5;
        testing::WriteTiff(path, spec);
        const Result<Picture> strips = LoadPicture(path);
        ASSERT_TRUE(strips) << strips.reason();
        const Result<Picture> strips_rescaled = LoadPictureResized(path, rule);
        ASSERT_TRUE(strips_rescaled) << strips_rescaled.reason();
        spec.tile_width = c.spec.tile_width;
        testing::WriteTiff(path, spec);
        const Result<Picture> tiles = LoadPicture(path);
        ASSERT_TRUE(tiles) << tiles.reason();
        EXPECT_EQ(testing::PixelsOf(tiles).pixels, testing::PixelsOf(strips).pixels);
        const Result<Picture> tiles_rescaled = LoadPictureResized(path, rule);
        ASSERT_TRUE(tiles_rescaled) << tiles_rescaled.reason();
        EXPECT_EQ(testing::PixelsOf(tiles_rescaled).pixels,
                  testing::PixelsOf(strips_rescaled).pixels);
    }
}

// What a strip leaves undecoded does not depend on the strip read before it.
TEST_F(ResizedLoadTest, AnOverlongTiffStripReadsTheSameWhateverCameBefore) {
    constexpr int kW = 500;
    constexpr int kStrip = 16;
    std::vector<Pixels> long_strips;
    for (const int shade : {0, 100}) {
        const std::vector<uint8_t> file =
            GreyDeflateTiff(dir_.path() / "g.tif", kW, 3 * kStrip, kStrip, 2, 485, shade);
        const Result<Picture> loaded = testing::LoadBytes(file);
        ASSERT_TRUE(loaded) << loaded.reason();
        const Pixels p = testing::PixelsOf(loaded);
        const auto begin = p.pixels.begin() + 2 * kStrip * kW;
        long_strips.push_back(Pixels{kW, kStrip, std::vector<Colour>(begin, p.pixels.end())});
    }
    EXPECT_EQ(long_strips[0].pixels, long_strips[1].pixels);
}

// Files the load fuzzer found, replayed: the rescaled load must equal the whole load rescaled.
TEST_F(ResizedLoadTest, FuzzFindingsLoadRescaledAsWholeThenRescaled) {
    const std::filesystem::path folder =
        std::filesystem::path(GLYPHCAST_SOURCE_DIR) / "fuzz" / "regressions" / "load_picture";
    size_t replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        SCOPED_TRACE(entry.path().filename().string());
        const std::vector<uint8_t> bytes = testing::ReadFile(entry.path());
        const Result<Picture> whole = testing::LoadBytes(bytes);
        if (!whole) continue;
        ++replayed;
        const PictureSize own{whole->width(), whole->height()};
        for (const PictureSize size : TargetSizes(own)) {
            if (size.width < 1 || size.height < 1) continue;
            Pixels expected = testing::PixelsOf(whole);
            if (size != own) {
                const Result<Picture> resized = ResizePicture(*whole, size.width, size.height);
                ASSERT_TRUE(resized);
                expected = testing::PixelsOf(resized);
            }
            const Result<Picture> loaded = LoadPictureResizedFromMemory(
                bytes.data(), bytes.size(), [size](PictureSize) { return size; });
            ASSERT_TRUE(loaded);
            EXPECT_EQ(testing::PixelsOf(loaded).pixels, expected.pixels);
        }
    }
    EXPECT_GE(replayed, 1u);
}

// Collects the rows a load hands out one at a time.
class CollectedRows final : public PictureRowReader {
  public:
    Outcome Start(int columns, int lines) override {
        ++starts;
        width = columns;
        height = lines;
        return Outcome::Success();
    }
    void Row(const Colour* row) override { pixels.insert(pixels.end(), row, row + width); }

    int starts = 0;
    int width = 0;
    int height = 0;
    std::vector<Colour> pixels;
};

// Compares the rows ReadPictureRows hands out for the file at `path` with the picture
// LoadPictureResized gives at its own size and at a third of it: the same colours, the same
// damage.
void ExpectRowsAreThePictureTheLoadGives(const std::filesystem::path& path) {
    const Result<glyphcast::Picture> whole = LoadPicture(path.string());
    ASSERT_TRUE(whole) << whole.reason();
    const PictureSize own{whole->width(), whole->height()};
    for (const PictureSize size :
         {own, PictureSize{std::max(1, own.width / 3), std::max(1, own.height / 2)}}) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        const SizeRule rule = [size](PictureSize) { return size; };
        const Result<glyphcast::Picture> expected = LoadPictureResized(path.string(), rule);
        ASSERT_TRUE(expected) << expected.reason();
        CollectedRows rows;
        LoadDamage damage;
        const Outcome read =
            ReadPictureRows(path.string(), rule, RescaleFidelity::kExact, rows, damage);
        ASSERT_TRUE(read) << read.reason();
        EXPECT_EQ(rows.starts, 1);
        ASSERT_EQ(rows.width, size.width);
        ASSERT_EQ(rows.height, size.height);
        ASSERT_EQ(rows.pixels.size(),
                  static_cast<size_t>(size.width) * static_cast<size_t>(size.height));
        const Raster want = expected->View();
        size_t differing = 0;
        for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x) {
                const Colour got = rows.pixels[static_cast<size_t>(y) * size.width + x];
                differing += ((got ^ want.Row(y)[x]) & 0x00FFFFFFu) != 0;
            }
        }
        EXPECT_EQ(differing, 0u);
        EXPECT_EQ(damage.found, expected->damage.found);
        EXPECT_EQ(damage.good_rows, expected->damage.good_rows);
        EXPECT_EQ(damage.rest_black, expected->damage.rest_black);
    }
}

// Rows read out one at a time, streamed while they are decoded where the picture keeps its own
// size upright, are the colours of the picture the same load gives, with the same damage: for
// every format and kind of damage of the fixtures, and every file the load fuzzer found.
TEST_F(ResizedLoadTest, RowsReadOneAtATimeAreThePictureTheLoadGives) {
    const std::filesystem::path path = dir_.path() / "rows";
    for (const std::optional<Colour> background :
         {std::optional<Colour>(), std::optional<Colour>(MakeColour(250, 128, 3))}) {
        SetLoadBackground(background);
        for (const Fixture& fixture : Fixtures(dir_)) {
            SCOPED_TRACE(fixture.name + (background ? " on a background" : ""));
            testing::WriteFile(path, fixture.bytes);
            ExpectRowsAreThePictureTheLoadGives(path);
        }
    }
    SetLoadBackground(std::nullopt);
    const std::filesystem::path findings =
        std::filesystem::path(GLYPHCAST_SOURCE_DIR) / "fuzz" / "regressions" / "load_picture";
    for (const auto& entry : std::filesystem::directory_iterator(findings)) {
        SCOPED_TRACE(entry.path().filename().string());
        if (!LoadPicture(entry.path().string())) continue;
        ExpectRowsAreThePictureTheLoadGives(entry.path());
    }
    // A file that cannot be read starts no rows.
    CollectedRows none;
    LoadDamage damage;
    EXPECT_FALSE(ReadPictureRows((dir_.path() / "missing").string(),
                                 [](PictureSize own) { return own; }, RescaleFidelity::kExact, none,
                                 damage));
    EXPECT_EQ(none.starts, 0);
}

}  // namespace
}  // namespace glyphcast
