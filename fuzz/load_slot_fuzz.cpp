// Feeds arbitrary bytes to the whole loader: the bitmap reader and every registered decoder,
// once whole and once rescaled while decoding. The rescaled load must give exactly what
// rescaling the whole picture gives; a difference stops the run as a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_target.h"

#include "image/picture.h"
#include "image/picture_buffer.h"
#include "image/picture_load.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace glyphcast;
    SetPictureMemoryLimit(256u << 20);
    Result<Picture> whole = LoadPictureFromMemory(data, size);
    if (!whole) return 0;
    // A target size that depends on the input: smaller or larger, in either direction.
    const PictureSize own{whole->width(), whole->height()};
    const int percent = 1 + static_cast<int>(size % 150);
    const PictureSize wanted{std::max(1, own.width * percent / 100),
                             std::max(1, own.height * (151 - percent) / 100)};
    const Result<Picture> expected =
        wanted == own ? std::move(whole) : ResizePicture(*whole, wanted.width, wanted.height);
    const Result<Picture> got =
        LoadPictureResizedFromMemory(data, size, [wanted](PictureSize) { return wanted; });
    if (expected && !got) std::abort();
    if (expected && got) {
        const Raster a = expected->View();
        const Raster b = got->View();
        const size_t count = static_cast<size_t>(a.width) * static_cast<size_t>(a.height);
        if (a.width != b.width || a.height != b.height ||
            std::memcmp(a.pixels, b.pixels, count * sizeof(Colour)) != 0) {
            std::abort();
        }
    }
    return 0;
}
