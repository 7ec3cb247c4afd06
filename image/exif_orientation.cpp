// The Orientation tag is all the program wants from EXIF, so a small reader of the TIFF
// structure does the job: a bounds check on every field, one directory, no allocation.
#include "image/exif_orientation.h"

#include <cstddef>
#include <cstring>

namespace glyphcast {

namespace {

constexpr uint8_t kExifPrefix[] = {'E', 'x', 'i', 'f', 0, 0};
constexpr uint32_t kOrientationTag = 274;
constexpr uint32_t kShortType = 3;
constexpr size_t kEntrySize = 12;

// Reads the TIFF structure's 16- and 32-bit fields in its own byte order, refusing any field
// that does not lie wholly inside it.
class TiffFields {
  public:
    TiffFields(std::span<const uint8_t> bytes, bool big_endian)
        : bytes_(bytes), big_endian_(big_endian) {}

    bool U16(size_t offset, uint32_t& value) const {
        if (offset > bytes_.size() || bytes_.size() - offset < 2) return false;
        const uint32_t a = bytes_[offset];
        const uint32_t b = bytes_[offset + 1];
        value = big_endian_ ? (a << 8 | b) : (b << 8 | a);
        return true;
    }
    bool U32(size_t offset, uint32_t& value) const {
        uint32_t high = 0;
        uint32_t low = 0;
        if (!U16(offset, big_endian_ ? high : low) || !U16(offset + 2, big_endian_ ? low : high)) {
            return false;
        }
        value = high << 16 | low;
        return true;
    }

  private:
    std::span<const uint8_t> bytes_;
    bool big_endian_;
};

}  // namespace

int ExifOrientation(std::span<const uint8_t> block) {
    if (block.size() >= sizeof kExifPrefix &&
        std::memcmp(block.data(), kExifPrefix, sizeof kExifPrefix) == 0) {
        block = block.subspan(sizeof kExifPrefix);
    }
    // The TIFF header: "II" (little-endian) or "MM" (big-endian), the number 42, and the
    // offset of the first directory from the start of the header.
    if (block.size() < 8) return kOrientationUpright;
    bool big_endian = false;
    if (block[0] == 'M' && block[1] == 'M') {
        big_endian = true;
    } else if (block[0] != 'I' || block[1] != 'I') {
        return kOrientationUpright;
    }
    const TiffFields fields(block, big_endian);
    uint32_t magic = 0;
    uint32_t directory = 0;
    if (!fields.U16(2, magic) || magic != 42 || !fields.U32(4, directory)) {
        return kOrientationUpright;
    }
    // A directory is a count of entries and then the 12-byte entries, sorted by tag. The
    // count is not trusted: the walk ends at the last entry that lies inside the block (some
    // writers declare more entries than they wrote).
    uint32_t count = 0;
    if (!fields.U16(directory, count)) return kOrientationUpright;
    const size_t first = size_t{directory} + 2;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t entry = first + size_t{i} * kEntrySize;
        uint32_t tag = 0;
        uint32_t type = 0;
        uint32_t values = 0;
        uint32_t value = 0;
        // The value of a single SHORT sits in the first two bytes of the entry's value field.
        if (!fields.U16(entry, tag) || !fields.U16(entry + 2, type) ||
            !fields.U32(entry + 4, values) || !fields.U16(entry + 8, value)) {
            return kOrientationUpright;
        }
        if (tag != kOrientationTag) continue;
        if (type != kShortType || values != 1) return kOrientationUpright;
        if (value < kOrientationUpright || value > kOrientationLast) return kOrientationUpright;
        return static_cast<int>(value);
    }
    return kOrientationUpright;
}

}  // namespace glyphcast
