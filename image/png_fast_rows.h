#pragma once

#include <cstdint>

#include "image/byte_stream.h"
#include "image/decoder.h"

namespace glyphcast {

// The layouts the fast PNG row decoder takes: 8-bit RGB without a transparency chunk, and
// 8-bit RGBA, not interlaced.
struct PngFastLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    bool alpha = false;  // RGBA: the top byte of each Colour is the transparency (255 - alpha)
};

// Decodes the image data of a PNG file on two threads: this one reverses the row filters and
// hands each row to sink (as libpng's transforms would make it: a Colour with zero or the
// transparency on top), while another reads the IDAT chunks from `stream` and inflates them.
// The stream must stand just after the first IDAT chunk's header, whose length is given.
// True only when the file was clean all through the image data: every chunk checksum right,
// the zlib stream whole, ending with the last row, and every filter type valid; the rows then
// equal libpng's. False at anything else, after which the rows given to sink are not to be
// used and the picture is decoded again by libpng.
bool DecodePngRowsFast(ByteStream& stream, uint32_t first_idat_length, const PngFastLayout& layout,
                       RowSink& sink);

}  // namespace glyphcast
