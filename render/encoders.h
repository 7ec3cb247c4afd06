#pragma once

#include <cstdint>
#include <string>

#include "base/outcome.h"
#include "convert/run_host.h"
#include "render/image_writers.h"
#include "render/parallel_deflate.h"
#include "render/row_buffer.h"

namespace glyphcast {

// The shape every writer has: the picture's rows, its width, height and row stride, the
// quality (only the JPEG encoder reads it) and the run it belongs to, if any, which sees the
// rows written on its progress bar and is polled between them. Each writer writes through a
// temporary file and replaces path only when the whole file was written.
using EncodeFunction = Outcome (*)(const std::string& path, const RowBuffer& rows, int32_t width,
                                   int32_t height, int32_t stride, int32_t quality, RunHost* host);

Outcome BmpWriter(const std::string& path, const RowBuffer& rows, int32_t width, int32_t height,
                  int32_t stride, int32_t quality, RunHost* host);
Outcome JpegEncoder(const std::string& path, const RowBuffer& rows, int32_t width, int32_t height,
                    int32_t stride, int32_t quality, RunHost* host);
Outcome PngEncoder(const std::string& path, const RowBuffer& rows, int32_t width, int32_t height,
                   int32_t stride, int32_t quality, RunHost* host);

// The PNG encoder with its compression settings open, so that a small picture can be made to
// span many blocks and threads.
Outcome WritePng(const std::string& path, const RowBuffer& rows, RunHost* host,
                 const DeflateSettings& settings);

// libjpeg's quality for the 0-to-10 setting: values below 0 count as 0, above 10 as 10.
inline int JpegLibraryQuality(int32_t quality) {
    if (quality < 0) quality = 0;
    if (quality > 10) quality = 10;
    return 10 * quality;
}

// The registered encoders in registration order; a lookup takes the first entry with the code.
struct EncoderEntry {
    EncoderId id;
    EncodeFunction encode;
};
EncodeFunction FindEncoder(EncoderId id);

}  // namespace glyphcast
