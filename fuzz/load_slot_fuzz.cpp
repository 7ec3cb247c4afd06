// Feeds arbitrary bytes to the whole loader: the bitmap reader and every registered decoder.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_target.h"

#include "image/picture_buffer.h"
#include "image/slots.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    glyphcast::SetPictureMemoryLimit(256u << 20);
    glyphcast::LoadSlotFromMemory(glyphcast::kWorkImage, data, size);
    glyphcast::FreeSlot(glyphcast::kWorkImage);
    return 0;
}
