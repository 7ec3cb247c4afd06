// Feeds arbitrary bytes to the Windows bitmap reader.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_target.h"

#include "image/bmp_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Hostile headers may ask for up to 4 GB of pixels; 256 MB is plenty for real inputs.
    glyphcast::SetPictureMemoryLimit(256u << 20);
    glyphcast::PictureBuffer picture;
    int depth = 0;
    (void)glyphcast::ReadBitmapFile(glyphcast::Bytes(data, size), picture, depth);
    return 0;
}
