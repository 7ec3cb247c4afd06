#pragma once

#include <cstdint>

namespace glyphcast {

// A colour as 0x00BBGGRR: red in bits 0-7, green in 8-15, blue in 16-23.
using Colour = uint32_t;

constexpr Colour MakeColour(uint32_t red, uint32_t green, uint32_t blue) {
    return red + green * 256 + blue * 65536;
}
constexpr uint32_t RedOf(Colour c) {
    return c & 0xFF;
}
constexpr uint32_t GreenOf(Colour c) {
    return (c >> 8) & 0xFF;
}
constexpr uint32_t BlueOf(Colour c) {
    return (c >> 16) & 0xFF;
}

// What ReadPixel returns outside the picture or with no picture open.
constexpr Colour kNoPixel = 0xFFFFFFFFu;

}  // namespace glyphcast
