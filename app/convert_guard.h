#pragma once

// Why the window would refuse to convert its picture at the chosen size, in words that name
// what the user can do about it in the window: a smaller percentage.

#include <cstdint>
#include <string>

namespace glyphcast {

// Whether the OutputFormatBox index makes a picture of glyphs (BMP, JPEG, PNG). Only those
// have pixels, so only those are held to the output size limit; Text and HTML are not.
bool IsPictureFormat(int32_t format);

// The reason a picture of width x height cannot become a picture of glyphs at the percentage
// with those character distances, naming the largest smaller percentage that fits (or the
// distances, when none does); empty when it fits.
std::string GlyphPictureRefusal(int32_t width, int32_t height, int32_t percentage, int32_t pitch_x,
                                int32_t pitch_y);

// The reason the picture rescaled for the conversion, at the percentage, holds more pixels
// than a picture may; empty when it fits. Applies to every output format.
std::string WorkingPictureRefusal(int32_t width, int32_t height, int32_t percentage);

// The message when Convert is asked for with no picture loaded.
extern const char kNothingToConvertMessage[];

}  // namespace glyphcast
