#pragma once

#include <cstdint>
#include <span>

namespace glyphcast {

// The eight ways a camera or scanner says its stored rows must be turned to be seen upright,
// as the Orientation tag (274) numbers them. 1 is "as stored".
constexpr int kOrientationUpright = 1;
constexpr int kOrientationLast = 8;

// The Orientation tag of an EXIF block: the payload of a JPEG's APP1 segment ("Exif\0\0" and
// a TIFF structure), or a TIFF structure on its own (a WebP file's EXIF chunk). Only the
// first directory is read, and only what lies inside the bytes; anything missing, damaged or
// out of range gives kOrientationUpright.
int ExifOrientation(std::span<const uint8_t> block);

// Whether an orientation stores the picture's columns as rows (values 5 to 8), so that the
// upright picture is as wide as the stored one is high.
constexpr bool OrientationSwapsSides(int orientation) {
    return orientation >= 5 && orientation <= kOrientationLast;
}

}  // namespace glyphcast
