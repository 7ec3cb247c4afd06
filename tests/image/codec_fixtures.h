#pragma once

// Small PNG, JPEG, TIFF, GIF and WebP files written by the libraries themselves, for decoder
// tests.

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
    int filters = 0;                          // PNG_FILTER_* flags to choose from; 0: libpng's
};
std::vector<uint8_t> EncodePng(const PngSpec& spec);

struct JpegSpec {
    int width = 1;
    int height = 1;
    int components = 3;    // 1 grey, 3 RGB, 4 CMYK
    int stored_space = 0;  // J_COLOR_SPACE to store in; 0 keeps libjpeg's default
    bool adobe_marker = true;
    int quality = 95;
    bool progressive = false;
    int luma_h = 0;  // the first component's sampling factors; 0 keeps libjpeg's (2 x 2)
    int luma_v = 0;
    int restart_rows = 0;          // a restart marker every this many MCU rows; 0 for none
    std::vector<uint8_t> samples;  // components bytes per pixel, rows top first
};
std::vector<uint8_t> EncodeJpeg(const JpegSpec& spec);

// An uncompressed (or `compression`) TIFF of 8-bit samples, written to `path` in strips of
// `rows_per_strip` rows. Four samples are RGB and unassociated alpha. An orientation other
// than 1 is written as its tag.
void WriteTiff(const std::filesystem::path& path, int width, int height, int samples,
               const std::vector<uint8_t>& pixels, int compression = 1, int orientation = 1,
               int rows_per_strip = 1);

// A TIFF of any of the layouts the RGBA reader takes apart itself: 8 or 16 bits a sample,
// samples interleaved or in planes, in strips or in tiles.
struct TiffSpec {
    int width = 1;
    int height = 1;
    int samples = 3;      // 1 grey, 2 grey and alpha, 3 RGB, 4 RGB and alpha
    int bits = 8;         // 8 or 16
    int alpha = 2;        // EXTRASAMPLE_* of the alpha sample (2: unassociated)
    bool planes = false;  // each sample in a plane of its own
    int tile_width = 0;   // tiles of this size (multiples of 16); 0: strips
    int tile_height = 0;
    int rows_per_strip = 1;
    int compression = 1;
    int orientation = 1;
    std::vector<uint16_t> values = {};  // `samples` values a pixel, rows top first
};
void WriteTiff(const std::filesystem::path& path, const TiffSpec& spec);

// A TIFF structure holding one directory with only the Orientation tag, as EXIF blocks are.
std::vector<uint8_t> OrientationExif(int orientation, bool big_endian = false);
// The JPEG with an APP1 segment ("Exif\0\0" and the block) right after its start marker.
std::vector<uint8_t> WithExifSegment(const std::vector<uint8_t>& jpeg,
                                     const std::vector<uint8_t>& block);

// A stored picture of 3 x 2 flat cells, A B C over D E F, each `side` pixels square, as
// 8-bit RGB samples; and how each orientation shows it, row by row, read straight from the
// tag's definition ("row 0 is seen on the right, column 0 at the top", ...).
std::vector<uint8_t> StoredCells(int side);
// The stored cells as a JPEG of quality 95, without an orientation tag.
std::vector<uint8_t> StoredCellsJpeg(int side);
Colour CellColour(char cell);
struct SeenCells {
    int orientation;
    int columns;
    const char* rows;  // rows of cell letters separated by '/'
};
extern const SeenCells kSeenCells[8];

struct GifFrame {
    int left = 0;
    int top = 0;
    int width = 1;
    int height = 1;
    bool interlaced = false;       // the rows are still given top to bottom
    std::vector<uint8_t> indices;  // width x height palette indices, top row first
    std::vector<Colour> palette;   // the frame's own palette, or none
    int transparent = -1;          // a transparent index in a graphic control block, or -1
};
struct GifSpec {
    int width = 1;
    int height = 1;
    std::vector<Colour> palette;  // the global palette, or none
    int background = 0;           // index of the screen's background colour
    std::vector<GifFrame> frames;
};
std::vector<uint8_t> EncodeGif(const GifSpec& spec);

struct WebpSpec {
    int width = 1;
    int height = 1;
    std::vector<Colour> pixels;  // width x height, top row first
    std::vector<uint8_t> alpha;  // one per pixel, or empty for an opaque picture
    bool lossless = true;        // lossless keeps even the colour under transparent pixels
    std::vector<uint8_t> exif;   // the payload of an EXIF chunk, or none
};
std::vector<uint8_t> EncodeWebp(const WebpSpec& spec);

struct WebpFrame {
    WebpSpec picture;
    int left = 0;  // even offsets only, as the format stores half of them
    int top = 0;
};
// An animation on a canvas of the given size, one frame after the other.
std::vector<uint8_t> EncodeWebpAnimation(int width, int height,
                                         const std::vector<WebpFrame>& frames);

}  // namespace glyphcast::testing
