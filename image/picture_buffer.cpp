#include "image/picture_buffer.h"

#include <string>

namespace glyphcast {

namespace {

uint64_t g_memory_limit = UINT64_MAX;

}  // namespace

void SetPictureMemoryLimit(uint64_t bytes) {
    g_memory_limit = bytes;
}

uint64_t PictureMemoryLimit() {
    return g_memory_limit;
}

Outcome CheckPictureSize(int64_t width, int64_t height) {
    if (width < 1 || height < 1) {
        return Outcome::Failure("picture has no pixels: " + std::to_string(width) + " x " +
                                std::to_string(height));
    }
    if (width > kMaxSide || height > kMaxSide) {
        return Outcome::Failure("picture too large: " + std::to_string(width) + " x " +
                                std::to_string(height) + " pixels, at most " +
                                std::to_string(kMaxSide) + " per side");
    }
    // Both sides are at most 32767 here, so the product cannot overflow 64 bits.
    const uint64_t bytes =
        static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * sizeof(Colour);
    if (bytes > g_memory_limit) return Outcome::Failure("out of memory");
    return Outcome::Success();
}

Outcome AllocatePicture(int64_t width, int64_t height, PictureBuffer& out) {
    out = PictureBuffer{};
    if (Outcome size = CheckPictureSize(width, height); !size) return size;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    // calloc hands large blocks over as fresh zero pages, so black costs nothing up front.
    auto* memory = static_cast<Colour*>(std::calloc(count, sizeof(Colour)));
    if (memory == nullptr) return Outcome::Failure("out of memory");
    out.pixels.reset(memory);
    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    return Outcome::Success();
}

}  // namespace glyphcast
