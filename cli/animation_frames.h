#pragma once

#include <cstdint>
#include <string>

namespace glyphcast {

// The frames of an animated GIF (image descriptors) or WebP (ANMF chunks), counted from the
// file's block structure without decoding; 1 for any other file, a still picture, or one
// that cannot be read. Counting stops at the first damaged block and at kMostCounted.
inline constexpr int32_t kMostCounted = 1'000'000;
int32_t AnimationFrames(const std::string& path);

}  // namespace glyphcast
