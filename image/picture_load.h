#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/outcome.h"
#include "image/picture.h"
#include "image/raster.h"

namespace glyphcast {

// Loads a picture file (BMP, GIF, JPEG, PNG, Targa, TIFF, WebP), upright by its EXIF
// orientation, its transparency settled; or the reason it cannot be had, in the words the
// window shows ("file not found", ...).
Result<Picture> LoadPicture(const std::string& path);
// The same from bytes already in memory.
Result<Picture> LoadPictureFromMemory(const uint8_t* data, size_t size);

// Loads a picture at the size `rule` gives for its own (upright) size: the same picture, bit
// for bit, as LoadPicture followed by ResizePicture to that size, but decoders that hand out
// rows feed them straight into the rescale, so the full-size picture is never held. A size
// equal to the picture's own, or one no picture can have (a side below 1 or above kMaxSide),
// loads the picture as it is. If the rescaled picture cannot be had, the load fails.
//
// With RescaleFidelity::kApproximate a JPEG may instead be decoded at 1/2, 1/4 or 1/8 of its
// size by libjpeg (still at least the wanted size, or for an eighth at least 4/5 of each side)
// and rescaled from there: close to the exact result and several times faster, for readers
// whose output need not match the window's. RescaleFidelity::kApproximateGrey also lets such
// a reduced JPEG be decoded to its brightness alone (grey pixels), for readers of brightness.
Result<Picture> LoadPictureResized(const std::string& path, const SizeRule& rule,
                                   RescaleFidelity fidelity = RescaleFidelity::kExact);
Result<Picture> LoadPictureResizedFromMemory(const uint8_t* data, size_t size, const SizeRule& rule,
                                             RescaleFidelity fidelity = RescaleFidelity::kExact);

// Takes a loaded picture row by row, upright, top row first, transparency settled.
class PictureRowReader {
  public:
    virtual ~PictureRowReader() = default;
    // The picture's size, before any row; a failure ends the load with it.
    virtual Outcome Start(int width, int height) = 0;
    // The next row, `width` Colours valid only during the call; every row comes once.
    virtual void Row(const Colour* pixels) = 0;
};

// Loads as LoadPictureResized does and hands the rows of that picture to reader, the same
// rows bit for bit. A picture loaded at its own size, upright, whose decoder hands out rows
// top down goes to reader row by row while it is decoded, so that it is never held whole;
// any other is loaded first and then read out. The damage the load met goes to `damage`.
Outcome ReadPictureRows(const std::string& path, const SizeRule& rule, RescaleFidelity fidelity,
                        PictureRowReader& reader, LoadDamage& damage);

// The size LoadPicture would give the picture in a file, read from its headers without
// decoding it; fails, with LoadPicture's reason, for every file LoadPicture would refuse from
// its headers.
Outcome ProbePictureFile(const std::string& path, PictureSize& size);

}  // namespace glyphcast
