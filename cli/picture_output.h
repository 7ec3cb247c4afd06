#pragma once

#include <cstdint>
#include <string>

#include "base/outcome.h"
#include "convert/run_host.h"
#include "image/raster.h"
#include "render/image_writers.h"

namespace glyphcast {

// Saves a picture of glyphs to output: a named file is replaced atomically; "-" (standard output),
// a device or a pipe receives the bytes of a finished temporary file, since the writers can only
// write named files. The run's host shows the encode's progress.
Outcome SavePicture(const Raster& picture, const std::string& output, EncoderId encoder,
                    int32_t quality, RunHost& host);

}  // namespace glyphcast
