// Feeds arbitrary bytes to the whole loader: the bitmap reader and every registered decoder,
// once whole and once rescaled while decoding. The rescaled load must give exactly what
// rescaling the whole picture gives; a difference stops the run as a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_target.h"

#include "image/picture_buffer.h"
#include "image/slots.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace glyphcast;
    SetPictureMemoryLimit(256u << 20);
    if (!LoadSlotFromMemory(kWorkImage, data, size)) return 0;
    // A target size that depends on the input: smaller or larger, in either direction.
    const PictureSize own{SlotWidth(kWorkImage), SlotHeight(kWorkImage)};
    const int percent = 1 + static_cast<int>(size % 150);
    const PictureSize wanted{std::max(1, own.width * percent / 100),
                             std::max(1, own.height * (151 - percent) / 100)};
    const bool rescaled = ResizeSlot(kWorkImage, wanted.width, wanted.height);
    const Raster expected = SlotRaster(kWorkImage);
    // The slot is about to be replaced: keep the expected pixels.
    const size_t count = static_cast<size_t>(expected.width) * static_cast<size_t>(expected.height);
    auto* copy = static_cast<Colour*>(std::malloc(count * sizeof(Colour)));
    if (copy == nullptr) return 0;
    std::memcpy(copy, expected.pixels, count * sizeof(Colour));
    const int expected_width = expected.width;
    const int expected_height = expected.height;
    const bool loaded =
        LoadSlotResizedFromMemory(kWorkImage, data, size, [wanted](PictureSize) { return wanted; });
    if (loaded != rescaled && rescaled) std::abort();
    if (loaded && rescaled) {
        const Raster got = SlotRaster(kWorkImage);
        if (got.width != expected_width || got.height != expected_height ||
            std::memcmp(got.pixels, copy, count * sizeof(Colour)) != 0) {
            std::abort();
        }
    }
    std::free(copy);
    FreeSlot(kWorkImage);
    return 0;
}
