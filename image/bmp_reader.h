#pragma once

#include <memory>

#include "base/outcome.h"
#include "image/decoder.h"
#include "image/picture_buffer.h"

namespace glyphcast {

// The reader of Windows bitmap files (they start "BM"): 1, 2, 4, 8, 16, 24 and 32 bits per
// pixel, uncompressed, bit fields, RLE4 and RLE8, bottom-up and top-down, with the 12-byte
// OS/2 header or the 40, 52, 56, 108 and 124-byte headers. It is not in the registry: the
// loader gives it every file that starts "BM" and no other. Its probe validates the headers; a
// refusal says why. A file cut in its pixels decodes as far as its whole rows go.
class BitmapDecoder : public ImageDecoder {
  public:
    // The bits per pixel the picture records: the file's own above 8, the screen's (32) below.
    virtual int PictureDepth() const = 0;
};
std::unique_ptr<BitmapDecoder> MakeBitmapDecoder();

// Reads a whole bitmap file. On success `picture` holds the pixels and `depth` the bits per
// pixel the slot records for it.
Outcome ReadBitmapFile(Bytes file, PictureBuffer& picture, int& depth);

}  // namespace glyphcast
