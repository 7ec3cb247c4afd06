#include "image/picture_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <string>

namespace glyphcast {

namespace {

uint64_t g_memory_limit = UINT64_MAX;
uint64_t g_pixel_budget = kDefaultPixelBudget;
uint64_t g_decode_memory = kDefaultDecodeMemory;
uint64_t g_decode_work = kDefaultDecodeWork;

// A size in decimal megabytes, or gigabytes with one decimal from 1 GB on, rounded up.
std::string MemoryText(uint64_t bytes) {
    constexpr uint64_t kMega = 1000 * 1000;
    constexpr uint64_t kGiga = 1000 * kMega;
    if (bytes >= kGiga) {
        const uint64_t tenths = (bytes + kGiga / 10 - 1) / (kGiga / 10);
        return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " GB";
    }
    return std::to_string((bytes + kMega - 1) / kMega) + " MB";
}

// From this size on, pixels get pages of their own, mapped zeroed, and the kernel is asked
// for huge pages: a 24-Mpixel picture then costs a few dozen page faults instead of tens of
// thousands, which is a noticeable part of loading a photo. The mapping is a whole number of
// huge pages, so that the kernel can place it on their boundaries and give them: a picture of
// a converter's sub-cells (2 to 4 MB) then costs two faults instead of five hundred.
constexpr size_t kMappedFrom = size_t{2} << 20;
constexpr size_t kHugePage = size_t{2} << 20;

// Mapped pixels start one Colour into their pages. libjpeg-turbo writes rows that start on a
// 16-byte boundary with stores that bypass the cache, so the JPEG decoder's pass over each
// fresh row (clearing the filler byte) would have to fetch it back from memory; off the
// boundary the rows are written through the cache. It costs nothing elsewhere.
constexpr size_t kMappedOffset = sizeof(Colour);

}  // namespace

void PixelFree::operator()(Colour* p) const {
    if (mapped_bytes != 0) {
        ::munmap(reinterpret_cast<char*>(p) - kMappedOffset, mapped_bytes);
    } else {
        std::free(p);
    }
}

void SetPictureMemoryLimit(uint64_t bytes) {
    g_memory_limit = bytes;
}

uint64_t PictureMemoryLimit() {
    return g_memory_limit;
}

void SetPixelBudget(uint64_t pixels) {
    g_pixel_budget = pixels;
}

uint64_t PixelBudget() {
    return g_pixel_budget;
}

uint64_t PictureFileLimit() {
    constexpr uint64_t kFloor = uint64_t{1} << 30;
    constexpr uint64_t kMetadata = uint64_t{16} << 20;
    const uint64_t need =
        g_pixel_budget > (UINT64_MAX - kMetadata) / 4 ? UINT64_MAX : g_pixel_budget * 4 + kMetadata;
    return std::max(need, kFloor);
}

void SetDecodeMemoryLimit(uint64_t bytes) {
    g_decode_memory = bytes;
}

uint64_t DecodeMemoryLimit() {
    return g_decode_memory;
}

Outcome CheckDecodeMemory(const std::string& what, uint64_t bytes) {
    if (bytes <= g_decode_memory) return Outcome::Success();
    return Outcome::Failure(what + " needs " + MemoryText(bytes) + " to decode, more than the " +
                            MemoryText(g_decode_memory) + " limit" + kRaiseDecodeMemoryHint);
}

void SetDecodeWorkLimit(uint64_t bytes) {
    g_decode_work = bytes;
}

uint64_t DecodeWorkLimit() {
    return g_decode_work;
}

Outcome CheckDecodeWork(const std::string& what, uint64_t bytes) {
    if (bytes <= DecodeWorkLimit()) return Outcome::Success();
    return Outcome::Failure(what + " needs " + MemoryText(bytes) +
                            " of data decompressed to decode, more than the " +
                            MemoryText(g_decode_work) + " limit" + kRaiseDecodeWorkHint);
}

uint64_t LibraryMemoryLimit() {
    // Padding to 16 x 16 MCUs adds at most 15 rows and 15 columns of at most kMaxSide pixels;
    // the fixed part covers the library's own row buffers and tables.
    constexpr uint64_t kPadding = uint64_t{2} * 16 * kMaxSide + 256;
    constexpr uint64_t kBytesPerPixel = 8;
    constexpr uint64_t kFixed = uint64_t{64} << 20;
    const uint64_t budget = std::min<uint64_t>(g_pixel_budget, uint64_t{kMaxSide} * kMaxSide);
    return std::min(g_memory_limit, (budget + kPadding) * kBytesPerPixel + kFixed);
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
    // Both sides are at most 32767 here, so the products cannot overflow 64 bits.
    const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (pixels > g_pixel_budget) {
        return Outcome::Failure("picture too large: " + std::to_string(width) + " x " +
                                std::to_string(height) + " pixels, more than " +
                                std::to_string(g_pixel_budget) + kRaisePixelBudgetHint);
    }
    const uint64_t bytes = pixels * sizeof(Colour);
    if (bytes > g_memory_limit) return Outcome::Failure("out of memory");
    return Outcome::Success();
}

Outcome AllocatePicture(int64_t width, int64_t height, PictureBuffer& out) {
    out = PictureBuffer{};
    if (Outcome size = CheckPictureSize(width, height); !size) return size;
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * sizeof(Colour);
    if (bytes >= kMappedFrom) {
        const size_t mapped = (bytes + kMappedOffset + kHugePage - 1) / kHugePage * kHugePage;
        void* pages =
            ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED) return Outcome::Failure("out of memory");
        ::madvise(pages, mapped, MADV_HUGEPAGE);  // a hint; without huge pages all still works
        out.pixels =
            PixelMemory(reinterpret_cast<Colour*>(static_cast<char*>(pages) + kMappedOffset),
                        PixelFree{mapped});
    } else {
        // calloc hands the block over zeroed: black.
        auto* memory = static_cast<Colour*>(std::calloc(bytes / sizeof(Colour), sizeof(Colour)));
        if (memory == nullptr) return Outcome::Failure("out of memory");
        out.pixels.reset(memory);
    }
    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    return Outcome::Success();
}

}  // namespace glyphcast
