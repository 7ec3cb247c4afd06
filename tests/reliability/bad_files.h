#pragma once

// Pictures for the bad-input tests, made in the test from a few bytes: a good file of each
// format, and the damaged and hostile variants the converter and the window must refuse
// cleanly. The good files come from the project's own writers where it has one (BMP, JPEG,
// PNG), from giflib and libwebp for GIF and WebP, and are written out by hand for Targa and
// TIFF.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "image/colour.h"

namespace glyphcast::reliability {

namespace fs = std::filesystem;
using ByteString = std::vector<uint8_t>;

enum class PictureFormat { kBmp, kJpeg, kPng, kTarga, kTiff, kGif, kWebp };

// A picture whose every pixel differs from its neighbours, bright at the top-left; encoders
// cannot shrink it to a few bytes, so a cut in the middle of a file falls in the pixel data.
Colour BusyPixel(int x, int y);

// A good, complete file of the format, width x height pixels of BusyPixel. A GIF holds at
// most 256 colours: its pixels repeat BusyPixel's top-left 16 x 16 pixels.
ByteString GoodPicture(PictureFormat format, int width, int height);

// An uncompressed 24-bit bitmap of width x height pixels, coloured by pixel(x, y).
ByteString Bitmap(int width, int height, Colour (*pixel)(int x, int y));

// An uncompressed little-endian TIFF holding width x height RGB pixels, with the given
// compression tag (1 for none; 6 claims old-style JPEG while the strip stays raw).
ByteString TiffPicture(int width, int height, uint16_t compression);

// A 24-bit uncompressed Targa (type 2) that declares the given size and carries pixels for
// at most the first row.
ByteString TargaDeclaring(uint32_t width, uint32_t height);

// A 24-bit bitmap header that declares the given size, followed by one row of pixels.
ByteString BitmapDeclaring(int32_t width, int32_t height);

// A PNG whose IHDR checksum has one bit flipped.
ByteString PngWithBadChecksum(int width, int height);

// The first bytes of a file.
ByteString Cut(const ByteString& bytes, size_t keep);

// A GIF whose logical screen is the given size, with one small frame.
ByteString GifDeclaring(uint32_t width, uint32_t height);

// A file of tests/data/bad, by name.
ByteString BadFile(const char* name);

// "BM" followed by the given number of pseudo-random bytes, the same every time.
ByteString BmGarbage(size_t size);

// A damaged or hostile picture file and the reason the picture store gives for refusing it;
// a reason ending in "..." gives only its start (the rest comes from a library).
struct DamagedPicture {
    const char* name;
    ByteString (*bytes)();
    const char* reason;
};

// Every damaged picture of the bad-input tables: empty, cut short in each format's header,
// "BM" and garbage, 40000 pixels a side, zero sides, a bad checksum, old-style JPEG in TIFF,
// and files of a few bytes in every format that declare 32767 x 32767 pixels.
std::span<const DamagedPicture> DamagedPictures();

// A picture whose data is cut short or damaged after a readable start, and the words that
// report the damage ("damaged data after row 8; the rest is black"): it converts as far as
// its data goes, with the report, never in silence.
struct CutPicture {
    const char* name;
    ByteString (*bytes)();
    const char* damage;
};

// A Targa of its header alone and one cut in its colour map, an uncompressed bitmap cut in
// its rows, a progressive JPEG cut between two scans, and a JPEG-compressed YCbCr TIFF whose
// strips' byte counts stop short of their data.
std::span<const CutPicture> CutPictures();

// Whether a shown reason is the expected one (or starts with it, for a reason ending "...").
bool ReasonMatches(const std::string& shown, const std::string& expected);

// Mounts a small file system (64 KiB) on the folder, in a mount namespace private to this
// process so that it goes away with it, and fills it up. False, with the reason in why, when
// the machine does not allow it.
bool MountFullDisk(const fs::path& folder, std::string* why);
// Fills the rest of the file system that holds the folder.
void FillUp(const fs::path& folder);

void WriteFile(const fs::path& path, const ByteString& bytes);
std::string ReadFile(const fs::path& path);

// The entries of a folder by name, sorted, to show a failed run left no temporary file.
std::vector<std::string> FolderEntries(const fs::path& dir);

}  // namespace glyphcast::reliability
