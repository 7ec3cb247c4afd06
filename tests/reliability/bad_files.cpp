/*
 * Builds, byte by byte or through encoders, the sound, damaged and hostile picture files that
 * reliability tests feed to the program, and pairs each broken one with the message expected for
 * it. Sound pictures come first; the broken ones are mostly made from them by cutting, by patching
 * size fields or by breaking a checksum, and the costliest are read from the test data folder. Two
 * constant tables hold functions that build the bytes on demand, handed out as spans. The rest is
 * file helpers and a small full disk, which needs its mount made before it is filled.
 */
#include "reliability/bad_files.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <tiffio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "image/codec_fixtures.h"
#include "image/picture.h"
#include "image/raster_ops.h"
#include "render/image_writers.h"

namespace glyphcast::reliability {
namespace {

// A slot none of the program's commands uses, so making a fixture disturbs no picture.

void Put(ByteString& out, uint32_t value, int bytes) {
    // Writes the low byte first, as BMP, Targa and "II" TIFF files want: 40000 (0x9C40) in two
    // bytes becomes 0x40, 0x9C. Bits above the asked width are dropped, and bytes may be at most
    // 4, since a longer shift of a 32-bit value is undefined.
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

ByteString BitmapOf(int width, int height, Colour (*pixel)(int, int)) {
    // BMP rows fill whole groups of four bytes, so the row size is rounded up: 5 pixels take 15
    // bytes and get a stride of 16, while 24 pixels take exactly 72 and need no padding.
    const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    const uint32_t imageSize = stride * static_cast<uint32_t>(height);
    ByteString out = {'B', 'M'};
    // The 54 is the 14-byte file header plus the 40-byte info header. It counts towards the file
    // size here and is also the offset of the first pixel, written two fields later.
    Put(out, 54 + imageSize, 4);
    Put(out, 0, 4);
    Put(out, 54, 4);
    Put(out, 40, 4);
    Put(out, static_cast<uint32_t>(width), 4);
    Put(out, static_cast<uint32_t>(height), 4);
    Put(out, 1, 2);
    Put(out, 24, 2);
    Put(out, 0, 4);
    Put(out, imageSize, 4);
    for (int i = 0; i < 4; ++i) Put(out, 0, 4);
    // A positive height in the header means the bottom row is stored first, so the rows are
    // written from the last to the first.
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const Colour c = pixel(x, y);
            out.push_back(static_cast<uint8_t>(BlueOf(c)));
            out.push_back(static_cast<uint8_t>(GreenOf(c)));
            out.push_back(static_cast<uint8_t>(RedOf(c)));
        }
        for (uint32_t pad = static_cast<uint32_t>(width) * 3; pad < stride; ++pad) out.push_back(0);
    }
    return out;
}

// Type 2, 24 bits, origin at the top-left (descriptor bit 5), no identification field.
ByteString TargaOf(int width, int height) {
    ByteString out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Put(out, static_cast<uint32_t>(width), 2);
    Put(out, static_cast<uint32_t>(height), 2);
    out.push_back(24);
    // With this bit set the top row comes first, so the loop below counts y upwards, unlike the
    // one in BitmapOf.
    out.push_back(0x20);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Colour c = BusyPixel(x, y);
            out.push_back(static_cast<uint8_t>(BlueOf(c)));
            out.push_back(static_cast<uint8_t>(GreenOf(c)));
            out.push_back(static_cast<uint8_t>(RedOf(c)));
        }
    }
    return out;
}

// BusyPixel's top-left 16 x 16 pixels as a palette, repeated over the picture.
ByteString GifOf(int width, int height) {
    testing::GifSpec spec;
    spec.width = width;
    spec.height = height;
    // Palette entry i is the colour at column i % 16, row i / 16, and the indices below must use
    // the same layout. Pixel (17, 2) gets index 2 * 16 + 1 = 33, whose entry is BusyPixel(1, 2).
    for (int i = 0; i < 256; ++i) spec.palette.push_back(BusyPixel(i % 16, i / 16));
    testing::GifFrame frame;
    frame.width = width;
    frame.height = height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) frame.indices.push_back(uint8_t(y % 16 * 16 + x % 16));
    }
    spec.frames = {frame};
    return testing::EncodeGif(spec);
}

// Writes the picture with one of the project's encoders and reads the file back.
ByteString Encoded(EncoderId encoder, int width, int height) {
    const Result<Picture> picture = CreatePicture(width, height);
    EXPECT_TRUE(picture) << picture.reason();
    const Raster raster = picture ? picture->View() : Raster{};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) WritePixel(raster, x, y, BusyPixel(x, y));
    }
    RegisterEncoders();
    // The process id keeps test processes running side by side from sharing the file. Calls within
    // one process reuse the name, which works because each call removes its file before returning.
    const fs::path path =
        fs::temp_directory_path() / ("glyphcast-fixture-" + std::to_string(::getpid()) + ".bin");
    const Outcome saved = SavePictureFile(raster, path.string(), encoder, 9);
    EXPECT_TRUE(saved.ok()) << saved.reason();
    const std::string text = ReadFile(path);
    fs::remove(path);
    return ByteString(text.begin(), text.end());
}

}  // namespace

// A varied colour worked out from the position alone, so a test can recompute any pixel. For
// coordinates from 0 up, red stays in 200..255, green in 180..255 and blue in 190..255: no channel
// overflows, and no pixel can be mistaken for the black of rows that were not read. Pixel (1, 0)
// is (207, 185, 203).
Colour BusyPixel(int x, int y) {
    return MakeColour(static_cast<uint32_t>(200 + (x * 7 + y * 3) % 56),
                      static_cast<uint32_t>(180 + (x * 5 + y * 11) % 76),
                      static_cast<uint32_t>(190 + (x * 13 + y * 5) % 66));
}

// Gives a whole file of BusyPixel colours in the asked format. JPEG and PNG go through the
// project's own encoders and a temporary file; the others are put together in memory. GIF repeats
// a 16 x 16 tile, because its palette holds 256 colours. A value outside the enumeration gives no
// bytes.
ByteString GoodPicture(PictureFormat format, int width, int height) {
    switch (format) {
        case PictureFormat::kBmp:
            return BitmapOf(width, height, BusyPixel);
        case PictureFormat::kJpeg:
            return Encoded(kJpegEncoder, width, height);
        case PictureFormat::kPng:
            return Encoded(kPngEncoder, width, height);
        case PictureFormat::kTarga:
            return TargaOf(width, height);
        case PictureFormat::kTiff:
            return TiffPicture(width, height, 1);
        case PictureFormat::kGif:
            return GifOf(width, height);
        case PictureFormat::kWebp: {
            testing::WebpSpec spec;
            spec.width = width;
            spec.height = height;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) spec.pixels.push_back(BusyPixel(x, y));
            }
            return testing::EncodeWebp(spec);
        }
    }
    return {};
}

// Only the screen size is patched; the single 4 x 4 frame stays as it was, so the file remains
// tiny whatever it declares. Each side has two bytes, so values above 65535 lose their upper bits.
ByteString GifDeclaring(uint32_t width, uint32_t height) {
    ByteString out = GifOf(4, 4);
    // The screen's width and height follow the six bytes of the signature.
    out[6] = static_cast<uint8_t>(width);
    out[7] = static_cast<uint8_t>(width >> 8);
    out[8] = static_cast<uint8_t>(height);
    out[9] = static_cast<uint8_t>(height >> 8);
    return out;
}

ByteString Bitmap(int width, int height, Colour (*pixel)(int x, int y)) {
    return BitmapOf(width, height, pixel);
}

// The compression value is only written into its tag: the pixels are stored uncompressed whatever
// it says. With 1 the file is sound; with 6 it claims a scheme its data does not follow. A height
// of 0 still gives a well-formed directory, with one strip of no bytes.
ByteString TiffPicture(int width, int height, uint16_t compression) {
    // Header, directory at offset 8, the three bits-per-sample values, the strip offsets and
    // sizes, then the strips of eight rows each: a cut past the tables falls in the pixels,
    // and the strips before it stay whole.
    constexpr uint16_t kEntries = 10;
    constexpr int kRowsPerStrip = 8;
    // Rounds up so that a short last strip is counted: 16 rows give 2 strips, 20 rows give 3. The
    // lower bound of 1 keeps the strip tables from being empty at height 0.
    const auto strips =
        static_cast<uint32_t>(std::max(1, (height + kRowsPerStrip - 1) / kRowsPerStrip));
    // Each table's offset follows from the size of what stands before it, so the order of the
    // writes below must match. With ten entries this is 8 + 2 + 120 + 4 = 134; the strip offsets
    // then start at 140 and, for two strips, the sizes at 148 and the pixels at 156.
    const uint32_t bitsOffset = 8 + 2 + kEntries * 12 + 4;
    const uint32_t offsetsOffset = bitsOffset + 6;
    const uint32_t countsOffset = offsetsOffset + 4 * strips;
    const uint32_t pixelsOffset = countsOffset + 4 * strips;
    const auto rowBytes = static_cast<uint32_t>(width * 3);
    ByteString out = {'I', 'I', 42, 0};
    Put(out, 8, 4);
    Put(out, kEntries, 2);
    // One directory entry is 12 bytes. A SHORT value may be written as four bytes because, low
    // byte first, it lands in the first two bytes of the field, where readers look for it.
    auto entry = [&out](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        Put(out, tag, 2);
        Put(out, type, 2);
        Put(out, count, 4);
        Put(out, value, 4);
    };
    constexpr uint16_t kShort = 3;
    constexpr uint16_t kLong = 4;
    // A single strip's offset and size stand in the entry itself.
    const bool inline_ = strips == 1;
    // TIFF wants the entries in ascending order of tag, and their number must equal kEntries,
    // which also fixes the offsets above. A new tag means changing both.
    entry(256, kLong, 1, static_cast<uint32_t>(width));   // ImageWidth
    entry(257, kLong, 1, static_cast<uint32_t>(height));  // ImageLength
    entry(258, kShort, 3, bitsOffset);                    // BitsPerSample 8, 8, 8
    entry(259, kShort, 1, compression);                   // Compression
    entry(262, kShort, 1, 2);                             // PhotometricInterpretation: RGB
    entry(273, kLong, strips, inline_ ? pixelsOffset : offsetsOffset);  // StripOffsets
    entry(277, kShort, 1, 3);                                           // SamplesPerPixel
    entry(278, kLong, 1, kRowsPerStrip);                                // RowsPerStrip
    entry(279, kLong, strips, inline_ ? rowBytes * static_cast<uint32_t>(height) : countsOffset);
    entry(284, kShort, 1, 1);  // PlanarConfiguration: chunky
    Put(out, 0, 4);            // no next directory
    for (int i = 0; i < 3; ++i) Put(out, 8, 2);
    // These two tables are written even for a single strip, whose entry does not point at them,
    // because pixelsOffset already counts their bytes. Every strip before the last is full, so
    // strip i starts i * 8 rows into the pixels.
    for (uint32_t i = 0; i < strips; ++i) Put(out, pixelsOffset + i * kRowsPerStrip * rowBytes, 4);
    for (uint32_t i = 0; i < strips; ++i) {
        // The last strip holds what is left: for 20 rows, strip 2 gets min(8, 20 - 16) = 4.
        const int rows = std::min(kRowsPerStrip, height - static_cast<int>(i) * kRowsPerStrip);
        Put(out, static_cast<uint32_t>(std::max(rows, 0)) * rowBytes, 4);
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Colour c = BusyPixel(x, y);
            out.push_back(static_cast<uint8_t>(RedOf(c)));
            out.push_back(static_cast<uint8_t>(GreenOf(c)));
            out.push_back(static_cast<uint8_t>(BlueOf(c)));
        }
    }
    return out;
}

// Puts the declared size in the header but adds at most 64 pixels of a single colour, so a 40000 x
// 40000 picture is 18 + 192 bytes long. A width of 0 leaves the header alone.
ByteString TargaDeclaring(uint32_t width, uint32_t height) {
    ByteString out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Put(out, width, 2);
    Put(out, height, 2);
    out.push_back(24);
    out.push_back(0x20);
    for (uint32_t x = 0; x < std::min<uint32_t>(width, 64); ++x) {
        out.insert(out.end(), {0x40, 0x80, 0xC0});
    }
    return out;
}

// Starts from a sound 4 x 1 bitmap and overwrites only its two size fields; the file size and
// image size fields and the 12 bytes of pixels still describe the small picture.
ByteString BitmapDeclaring(int32_t width, int32_t height) {
    ByteString out = BitmapOf(4, 1, BusyPixel);
    // The width and height fields of the 40-byte header, at offsets 18 and 22.
    for (int i = 0; i < 4; ++i) {
        // Going through uint32_t makes the shifts well defined for negative values too, which are
        // stored in two's complement as the format expects.
        out[18 + static_cast<size_t>(i)] =
            static_cast<uint8_t>(static_cast<uint32_t>(width) >> (8 * i));
        out[22 + static_cast<size_t>(i)] =
            static_cast<uint8_t>(static_cast<uint32_t>(height) >> (8 * i));
    }
    return out;
}

ByteString PngWithBadChecksum(int width, int height) {
    ByteString out = GoodPicture(PictureFormat::kPng, width, height);
    // Signature (8), IHDR length and type (8), IHDR data (13), then its checksum.
    constexpr size_t kIhdrChecksum = 8 + 8 + 13;
    // Flipping one bit of the stored checksum while leaving the IHDR data alone guarantees a
    // mismatch. The size test keeps the index inside the file if the encoder gave too few bytes.
    if (out.size() > kIhdrChecksum) out[kIhdrChecksum] ^= 0x01;
    return out;
}

// The bytes after the signature look random but are the same in every run, because the seed is
// fixed and unsigned arithmetic wraps. The expected reason in the table quotes a header size read
// from them, so changing the seed, the step or the shift changes that number.
ByteString BmGarbage(size_t size) {
    ByteString bytes = {'B', 'M'};
    uint32_t state = 12345;
    while (bytes.size() < size) {
        state = state * 1103515245u + 12345u;
        bytes.push_back(static_cast<uint8_t>(state >> 16));
    }
    return bytes;
}

namespace {

// Several cuts and expected row numbers below rest on this size: a row is 72 bytes, which needs no
// BMP padding, and the picture has 384 pixels.
constexpr int kSmallWidth = 24;
constexpr int kSmallHeight = 16;

ByteString CutGood(PictureFormat format, size_t keep) {
    return Cut(GoodPicture(format, kSmallWidth, kSmallHeight), keep);
}

}  // namespace

// A file of tests/data/bad: tiny pictures that declare 32767 x 32767 pixels, each made by
// tools/make_bomb_files.py, and pictures that cost time out of proportion to their size, made
// by tools/make_hostile_files.py.
ByteString BadFile(const char* name) {
    // A file that cannot be opened gives no bytes here and no message, as ReadFile does not report
    // it.
    const std::string text = ReadFile(fs::path(GLYPHCAST_TEST_DATA_DIR) / "bad" / name);
    return ByteString(text.begin(), text.end());
}

namespace {

// 32767 is the largest side allowed, so these pictures pass the check that stops the 40000 ones
// and reach the limit on pixels: 32767 * 32767 is 1073676289, about four times 268435456. The text
// repeats the program's limit and must follow it.
constexpr char kOverBudget[] =
    "picture too large: 32767 x 32767 pixels, more than 268435456 (raise the limit with "
    "--max-pixels)";

// Each row holds a name, a function without captures that builds the bytes when called, and the
// expected reason. A reason ending in "..." stands for a beginning, as ReasonMatches reads it. The
// cut positions are counted from the format: the GIF cut at 13 + 3 * 256 keeps signature, screen
// descriptor and the whole palette, and ends right before the frame.
const DamagedPicture kDamagedPictures[] = {
    {"EmptyFile", [] { return ByteString(); }, "the file is empty"},
    {"BmGarbage", [] { return BmGarbage(300); },
     "unsupported bitmap file: header of 1880317726 bytes"},
    {"TruncatedBmpHeader", [] { return CutGood(PictureFormat::kBmp, 30); },
     "damaged bitmap file: file too short for its headers"},
    {"TruncatedJpegHeader", [] { return CutGood(PictureFormat::kJpeg, 40); },
     "unsupported JPEG file: ..."},
    {"TruncatedPngHeader", [] { return CutGood(PictureFormat::kPng, 20); },
     "damaged PNG file: file cut short"},
    {"TruncatedTargaHeader", [] { return CutGood(PictureFormat::kTarga, 12); },
     "not a picture in a supported format"},
    {"TruncatedTiffHeader", [] { return CutGood(PictureFormat::kTiff, 60); }, "damaged TIFF file"},
    {"HugeBmp", [] { return BitmapDeclaring(40000, 40000); },
     "picture too large: 40000 x 40000 pixels, at most 32767 per side"},
    {"HugeTarga", [] { return TargaDeclaring(40000, 40000); },
     "picture too large: 40000 x 40000 pixels, at most 32767 per side"},
    {"ZeroWidthBmp", [] { return BitmapDeclaring(0, 8); }, "damaged bitmap file: width 0"},
    {"ZeroHeightBmp", [] { return BitmapDeclaring(8, 0); }, "damaged bitmap file: height 0"},
    {"ZeroWidthTarga", [] { return TargaDeclaring(0, 8); }, "picture has no pixels: 0 x 8"},
    {"ZeroHeightTiff", [] { return TiffPicture(8, 0, 1); }, "damaged TIFF file"},
    {"PngBadChecksum", [] { return PngWithBadChecksum(kSmallWidth, kSmallHeight); },
     "damaged PNG file: ..."},
    {"TiffOldStyleJpeg", [] { return TiffPicture(kSmallWidth, kSmallHeight, 6); },
     "unsupported TIFF file: old-style compression 6"},
    {"TruncatedGifHeader", [] { return CutGood(PictureFormat::kGif, 10); },
     "damaged GIF file: no screen descriptor detected"},
    {"GifCutBeforeItsFrame", [] { return CutGood(PictureFormat::kGif, 13 + 3 * 256); },
     "damaged GIF file: failed to read from given file"},
    {"HugeGif", [] { return GifDeclaring(40000, 40000); },
     "picture too large: 40000 x 40000 pixels, at most 32767 per side"},
    {"ZeroHeightGif", [] { return GifDeclaring(8, 0); }, "picture has no pixels: 8 x 0"},
    {"TruncatedWebpHeader", [] { return CutGood(PictureFormat::kWebp, 20); }, "damaged WebP file"},
    {"JpegBomb", [] { return BadFile("jpeg-baseline-32767x32767.jpg"); }, kOverBudget},
    {"ProgressiveJpegBomb", [] { return BadFile("jpeg-progressive-32767x32767.jpg"); },
     kOverBudget},
    {"PngBomb", [] { return BadFile("png-cut-32767x32767.png"); }, kOverBudget},
    {"TiffDeflateBomb", [] { return BadFile("tiff-deflate-32767x32767.tif"); }, kOverBudget},
    {"BmpRle8Bomb", [] { return BadFile("bmp-rle8-32767x32767.bmp"); }, kOverBudget},
    {"TiffTilesAsTallAsThePicture",
     [] { return BadFile("tiff-16384-tiles-as-tall-as-the-picture.tif"); },
     "TIFF file with tiles of 16 x 16384 pixels needs ..."},
    {"TiffPlanesInOneStrip", [] { return BadFile("tiff-16384-planes-in-one-strip.tif"); },
     "TIFF file with separate planes in strips of 16384 rows needs ..."},
    {"TargaRleBomb", [] { return BadFile("targa-rle-32767x32767.tga"); }, kOverBudget},
    {"GifScreenBomb", [] { return GifDeclaring(32767, 32767); }, kOverBudget},
    {"JpegEmptyScans", [] { return BadFile("jpeg-progressive-empty-scans.jpg"); },
     "unsupported JPEG file: its scans go over the picture more than 16 times"},
    {"WebpLosslessOneColour", [] { return BadFile("webp-lossless-16384-one-colour.webp"); },
     "lossless WebP file needs 1.1 GB to decode, more than the 256 MB limit..."},
    {"PngInflatingToGigabytes", [] { return BadFile("png-16384-rgba16-paeth-zeros.png"); },
     "PNG file needs 2.2 GB of data decompressed to decode, more than the 537 MB limit (raise "
     "with --max-work)"},
    {"WebpCanvasBomb",
     [] {
         // One 2 x 2 frame at the corner of a 32767 x 32767 canvas: the cost lies in the declared
         // canvas, not in the frame.
         testing::WebpSpec frame;
         frame.width = 2;
         frame.height = 2;
         frame.pixels.assign(4, BusyPixel(0, 0));
         return testing::EncodeWebpAnimation(32767, 32767, {{frame, 0, 0}});
     },
     kOverBudget},
};

// A colour-mapped Targa (type 1) of 24 x 16 pixels with a map of 256 24-bit entries.
ByteString ColourMappedTarga() {
    // The map length stands low byte first in the 0, 1 pair, giving 256, followed by 24 bits per
    // entry. Altogether the file has 18 bytes of header, 768 of map and 384 of indices.
    ByteString out = {0, 1, 1, 0, 0, 0, 1, 24, 0, 0, 0, 0};
    Put(out, kSmallWidth, 2);
    Put(out, kSmallHeight, 2);
    out.push_back(8);
    out.push_back(0x20);
    for (int i = 0; i < 256; ++i) out.insert(out.end(), {uint8_t(i), 0x80, uint8_t(255 - i)});
    // The index wraps at 256, so the 384 pixels use every map entry once and the first 128 twice.
    for (int i = 0; i < kSmallWidth * kSmallHeight; ++i) out.push_back(uint8_t(i));
    return out;
}

// A progressive JPEG cut where its third scan starts: the first two are whole.
ByteString ProgressiveJpegCutBetweenScans() {
    testing::JpegSpec spec;
    spec.width = 64;
    spec.height = 64;
    spec.progressive = true;
    for (int y = 0; y < spec.height; ++y) {
        for (int x = 0; x < spec.width; ++x) {
            const Colour c = BusyPixel(x, y);
            spec.samples.insert(spec.samples.end(),
                                {uint8_t(RedOf(c)), uint8_t(GreenOf(c)), uint8_t(BlueOf(c))});
        }
    }
    const ByteString jpeg = testing::EncodeJpeg(spec);
    int scans = 0;
    for (size_t i = 0; i + 1 < jpeg.size(); ++i) {
        // 0xFF 0xDA is the marker that starts a scan. Compressed data cannot imitate it, because
        // JPEG follows a 0xFF data byte with 0x00. The count goes up only on a match, and cutting
        // at i leaves the third marker out.
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA && ++scans == 3) return Cut(jpeg, i);
    }
    ADD_FAILURE() << "the progressive JPEG has fewer than three scans";
    return jpeg;
}

// A 64 x 64 YCbCr TIFF in JPEG strips of 16 rows whose byte counts were cut to two thirds:
// libjpeg makes up the rest of each strip, and only warns.
ByteString YcbcrTiffWithShortStrips() {
    const fs::path path =
        fs::temp_directory_path() / ("glyphcast-ycbcr-" + std::to_string(::getpid()) + ".tif");
    // The handler belongs to the whole process, so libtiff's warnings stay off after this function
    // returns.
    TIFFSetWarningHandler(nullptr);
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr) {
        ADD_FAILURE() << "could not write " << path;
        return {};
    }
    constexpr int kSide = 64;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t{kSide});
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t{kSide});
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t{8});
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t{3});
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, uint16_t{COMPRESSION_JPEG});
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, uint16_t{PHOTOMETRIC_YCBCR});
    // The JPEG tags exist only once the compression is set, so this must come after
    // TIFFTAG_COMPRESSION. It lets the rows be handed over as RGB while libtiff stores them as
    // YCbCr.
    TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t{16});
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, uint16_t{PLANARCONFIG_CONTIG});
    std::vector<uint8_t> row(kSide * 3);
    for (uint32_t y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const Colour c = BusyPixel(x, static_cast<int>(y));
            row[size_t(x) * 3] = uint8_t(RedOf(c));
            row[size_t(x) * 3 + 1] = uint8_t(GreenOf(c));
            row[size_t(x) * 3 + 2] = uint8_t(BlueOf(c));
        }
        TIFFWriteScanline(tiff, row.data(), y, 0);
    }
    // Closing writes out the last strip and the directory, so the file may be read back only after
    // this.
    TIFFClose(tiff);
    const std::string text = ReadFile(path);
    fs::remove(path);
    ByteString out(text.begin(), text.end());
    // The first directory's StripByteCounts (tag 279), an array of LONGs or SHORTs.
    const auto u16 = [&out](size_t at) {
        // Reads low byte first, the order libtiff writes by default on a little-endian machine.
        // The at() calls throw on an offset past the end instead of reading beyond the buffer.
        return uint32_t(out.at(at)) | uint32_t(out.at(at + 1)) << 8;
    };
    const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    const size_t directory = u32(4);
    for (uint32_t i = 0; i < u16(directory); ++i) {
        // The directory starts with a two-byte entry count, then entries of 12 bytes: tag, type,
        // count, and the value or its offset.
        const size_t entry = directory + 2 + 12 * size_t{i};
        if (u16(entry) != 279) continue;
        const uint32_t type = u16(entry + 2);
        const uint32_t count = u32(entry + 4);
        const size_t width = type == 3 ? 2 : 4;
        // Values that fit in four bytes stand in the entry itself, otherwise the entry holds their
        // offset. The four strips here take 8 bytes even as SHORTs, so the offset is followed.
        const size_t values = count * width <= 4 ? entry + 8 : u32(entry + 8);
        for (uint32_t k = 0; k < count; ++k) {
            const size_t at = values + k * width;
            // Only the recorded count shrinks, for example from 900 to 600; the strip's data stays
            // in place, so no other offset in the file has to move.
            const uint32_t cut = (width == 2 ? u16(at) : u32(at)) * 2 / 3;
            for (size_t b = 0; b < width; ++b) out.at(at + b) = uint8_t(cut >> (8 * b));
        }
        return out;
    }
    ADD_FAILURE() << "no StripByteCounts in the TIFF libtiff wrote";
    return out;
}

// The row in each message is the number of rows known to be whole. The BMP keeps 54 + 576 + 10
// bytes, which is eight rows of 72 and a piece of the ninth, hence row 8; the Targa map is cut
// after 100 of its 256 entries, before any pixel, hence row 0.
const CutPicture kCutPictures[] = {
    {"TargaHeaderAlone", [] { return CutGood(PictureFormat::kTarga, 18); },
     "damaged data after row 0; the rest is black"},
    {"TargaColourMapCut", [] { return Cut(ColourMappedTarga(), 18 + 3 * 100); },
     "damaged data after row 0; the rest is black"},
    {"BmpCutInItsRows",
     [] { return CutGood(PictureFormat::kBmp, 54 + kSmallWidth * 3 * kSmallHeight / 2 + 10); },
     "damaged data after row 8; the rest is black"},
    {"ProgressiveJpegCutBetweenScans", ProgressiveJpegCutBetweenScans,
     "damaged data after row 0; the rest may be wrong"},
    {"YcbcrTiffWithShortStrips", YcbcrTiffWithShortStrips,
     "damaged data after row 0; the rest may be wrong"},
};

}  // namespace

// The span looks at a constant array that lives as long as the program, so callers may keep it and
// have nothing to free.
std::span<const DamagedPicture> DamagedPictures() {
    return kDamagedPictures;
}

std::span<const CutPicture> CutPictures() {
    return kCutPictures;
}

// An expected text ending in "..." matches any longer text with the same beginning; something must
// follow it, so "damaged PNG file: ..." does not accept "damaged PNG file: " alone. Any other text
// must be equal. The size is tested first because the subtraction would wrap for texts under three
// characters.
bool ReasonMatches(const std::string& shown, const std::string& expected) {
    const std::string dots = "...";
    if (expected.size() >= dots.size() &&
        expected.compare(expected.size() - dots.size(), dots.size(), dots) == 0) {
        const std::string start = expected.substr(0, expected.size() - dots.size());
        return shown.size() > start.size() && shown.compare(0, start.size(), start) == 0;
    }
    return shown == expected;
}

// Puts a 64 KB tmpfs on folder, seen only by the calling process and children it starts later. It
// needs the right to mount, and gives false with the reason in *why when a step is refused. The
// caller stays in the new namespace afterwards, so this belongs in a process that can be given up.
// The disk starts empty; FillUp fills it.
bool MountFullDisk(const fs::path& folder, std::string* why) {
    if (::unshare(CLONE_NEWNS) != 0) {
        *why = std::string("cannot make a private mount namespace: ") + std::strerror(errno);
        return false;
    }
    // A new namespace may still share mount events with the one it was copied from. Making
    // everything private first keeps the tmpfs from showing up on the rest of the system.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        *why = std::string("cannot make the mounts private: ") + std::strerror(errno);
        return false;
    }
    fs::create_directories(folder);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) {
        *why = std::string("cannot mount a small tmpfs: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// Writes until the disk refuses, so folder must lie on a small file system such as the one from
// MountFullDisk. The filler file stays behind, as removing it would free the space.
void FillUp(const fs::path& folder) {
    const int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const std::vector<char> block(4096, 'x');
    // A short write still counts as progress; the loop ends when nothing more is taken. A 64 KB
    // disk has room for at most 16 such blocks.
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    // The last partial block, byte by byte.
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
}

// Keeps the first keep bytes; a larger keep gives the whole file, since the end is held to the
// size.
ByteString Cut(const ByteString& bytes, size_t keep) {
    return ByteString(bytes.begin(),
                      bytes.begin() + static_cast<std::ptrdiff_t>(std::min(keep, bytes.size())));
}

// ASSERT_TRUE leaves only this function, so a caller that must stop on a failed write has to check
// for the failure itself.
void WriteFile(const fs::path& path, const ByteString& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file.good()) << "could not write fixture " << path;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    // Stream buffer iterators copy every byte, where formatted reading would skip white space. A
    // file that did not open gives an empty string.
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<std::string> FolderEntries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    // The order of a directory listing is unspecified, so the names are sorted to let tests
    // compare them with a fixed list. Subfolders are listed by name but not entered.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace glyphcast::reliability
