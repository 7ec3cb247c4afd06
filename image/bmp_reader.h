#pragma once

#include "base/outcome.h"
#include "image/decoder.h"
#include "image/picture_buffer.h"

namespace glyphcast {

// Reads a Windows bitmap file (it starts "BM"): 1, 2, 4, 8, 16, 24 and 32 bits per pixel,
// uncompressed, bit fields, RLE4 and RLE8, bottom-up and top-down, with the 12-byte OS/2
// header or the 40, 52, 56, 108 and 124-byte headers. On success `picture` holds the
// pixels and `depth` the bits per pixel the slot records for it.
Outcome ReadBitmapFile(Bytes file, PictureBuffer& picture, int& depth);

}  // namespace glyphcast
