// Feeds arbitrary bytes to the EXIF reader, as a JPEG's APP1 payload or a WebP's EXIF chunk.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/fuzz_target.h"

#include "image/exif_orientation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int orientation = glyphcast::ExifOrientation(std::span<const uint8_t>(data, size));
    if (orientation < 1 || orientation > 8) __builtin_trap();
    return 0;
}
