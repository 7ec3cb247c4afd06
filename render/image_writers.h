#pragma once

#include <cstdint>
#include <string>

#include "base/outcome.h"
#include "convert/run_host.h"
#include "image/raster.h"

namespace glyphcast {

// Selects the writer: 0 is the built-in BMP writer, the others are four ASCII bytes read as
// a little-endian 32-bit number.
using EncoderId = uint32_t;
constexpr EncoderId kBmpWriter = 0;
constexpr EncoderId kJpegEncoder = 0x4745504A;  // "JPEG"
constexpr EncoderId kPngEncoder = 0x00474E50;   // "PNG\0"

// Fills the encoder table: JPEG, then PNG. Calling it again changes nothing.
void RegisterEncoders();

// Writes the picture to path with the chosen writer; the file is replaced only when it was
// written completely. An unregistered code writes nothing and fails. When the save is part of
// a run, host gets the rows written as progress and is polled between them.
Outcome SavePictureFile(const Raster& picture, const std::string& path, EncoderId encoder,
                        int32_t quality, RunHost* host = nullptr);

}  // namespace glyphcast
