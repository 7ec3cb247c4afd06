#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/outcome.h"
#include "image/raster.h"

namespace glyphcast {

// Releases pixel memory: mapped pages for large pictures, the heap for small ones.
struct PixelFree {
    size_t mapped_bytes = 0;
    void operator()(Colour* p) const;
};
using PixelMemory = std::unique_ptr<Colour[], PixelFree>;

// A picture under construction: owned, zero-filled pixels of a checked size.
struct PictureBuffer {
    PixelMemory pixels;
    int width = 0;
    int height = 0;

    Raster View() const { return Raster{width, height, pixels.get()}; }
    explicit operator bool() const { return pixels != nullptr; }
};

// Checks a picture size read from a file or asked for by a caller: both sides 1 to kMaxSide,
// at most PixelBudget() pixels, and the pixel memory within the current limit. Every
// allocation of pixels goes through AllocatePicture, which calls this first, so no decoder
// multiplies header fields itself.
Outcome CheckPictureSize(int64_t width, int64_t height);

// The most pixels one picture may hold. A file of a few hundred bytes can declare 32767 x
// 32767 pixels (4 GiB of raster); pictures above the budget are refused from their header,
// before anything is decoded. The converter can raise it.
constexpr uint64_t kDefaultPixelBudget = uint64_t{1} << 28;
// How the reason for a picture above the budget ends: the converter's option that raises it.
// The window, which has no such option, puts its own advice in its place.
inline constexpr char kRaisePixelBudgetHint[] = " (raise the limit with --max-pixels)";
void SetPixelBudget(uint64_t pixels);
uint64_t PixelBudget();

// The largest picture file worth reading whole: what a picture within the pixel budget can
// need at four bytes a pixel (uncompressed 32-bit BMP, Targa or TIFF) plus 16 MiB of headers
// and metadata, and at least 1 GiB. Larger files, and standard input beyond it, are refused
// before they are read, so a huge sparse file cannot take its size in memory.
uint64_t PictureFileLimit();

// The memory a library may set aside for one picture of the budget's size on its own terms
// (libjpeg's coefficient buffers of a progressive file: 2 bytes per sample, up to four
// samples per pixel, blocks padded to whole MCUs), never more than PictureMemoryLimit().
uint64_t LibraryMemoryLimit();

// Allocates width x height zeroed pixels (black) after CheckPictureSize; a failed allocation
// is reported as "out of memory", never thrown.
Outcome AllocatePicture(int64_t width, int64_t height, PictureBuffer& out);

// The most memory a decoder may set aside for its own work on top of the rows it hands out
// (a progressive JPEG's coefficients, a TIFF strip): a file that needs more is refused before
// it is decoded. The converter can raise it (--max-memory, in megabytes).
constexpr uint64_t kDefaultDecodeMemory = uint64_t{256} * 1000 * 1000;
void SetDecodeMemoryLimit(uint64_t bytes);
uint64_t DecodeMemoryLimit();
// Fails, naming what needs it ("progressive JPEG file") and how much, when `bytes` is over
// the limit: "progressive JPEG file needs 1.6 GB to decode, more than the 256 MB limit
// (raise with --max-memory)".
Outcome CheckDecodeMemory(const std::string& what, uint64_t bytes);
// How that reason ends: the converter's option that raises the limit. The window, which has
// no such option, puts its own advice in its place.
inline constexpr char kRaiseDecodeMemoryHint[] = " (raise with --max-memory)";

// The most bytes of decompressed data one picture's decode may work through: a PNG or a
// compressed TIFF inflates every row before it unfilters and converts it, and a file of a
// few megabytes of zeros can ask for gigabytes, each gigabyte several seconds of processor
// time (bench/README.md). 512 MiB by default (a 16384 x 16384 picture of 16-bit RGBA asks for
// 2 GiB); a file that asks for more is refused before it is decoded. The converter can raise
// it (--max-work, in megabytes).
constexpr uint64_t kDefaultDecodeWork = uint64_t{512} << 20;
void SetDecodeWorkLimit(uint64_t bytes);
uint64_t DecodeWorkLimit();
// Fails, naming what asks for it and how much, when `bytes` of decompressed data are over the
// limit: "PNG file needs 2.2 GB of data decompressed to decode, more than the 537 MB limit
// (raise with --max-work)".
Outcome CheckDecodeWork(const std::string& what, uint64_t bytes);
// How that reason ends; the window puts its own advice in its place.
inline constexpr char kRaiseDecodeWorkHint[] = " (raise with --max-work)";

// The largest pixel memory AllocatePicture will hand out, in bytes. The default is no limit
// beyond the side limit; fuzz targets lower it so hostile headers cannot exhaust memory.
void SetPictureMemoryLimit(uint64_t bytes);
uint64_t PictureMemoryLimit();

}  // namespace glyphcast
