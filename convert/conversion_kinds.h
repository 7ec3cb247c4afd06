#pragma once

#include <cstdint>
#include <optional>

namespace glyphcast {

// How a run colours its characters. The numbers are the ones users know: the window's ModeBox
// shows "[1]" to "[3]" and the converter takes -m 1 to 3.
enum class ConversionMode {
    kMonochrome = 1,      // ramp characters, no colour
    kColoured = 2,        // ramp characters in the colour of their cell
    kFixedCharacter = 3,  // one fixed character in the colour of its cell
};

// The mode a user's number names, or nothing for a number outside 1 to 3.
constexpr std::optional<ConversionMode> ModeFromNumber(int64_t number) {
    if (number < 1 || number > 3) return std::nullopt;
    return static_cast<ConversionMode>(number);
}
constexpr int ModeNumber(ConversionMode mode) {
    return static_cast<int>(mode);
}

// What a run writes. The first five are the window's OutputFormatBox entries in their order;
// coloured terminal text exists only in the converter.
enum class OutputFormat { kText, kHtml, kBmp, kJpeg, kPng, kAnsi };

// The format of an OutputFormatBox index, or nothing for an index the box does not list.
constexpr std::optional<OutputFormat> FormatFromBoxIndex(int64_t index) {
    if (index < 0 || index > static_cast<int64_t>(OutputFormat::kPng)) return std::nullopt;
    return static_cast<OutputFormat>(index);
}

// Pictures of glyphs (BMP, JPEG, PNG), as opposed to text, HTML and terminal text.
constexpr bool IsPictureFormat(OutputFormat format) {
    return format == OutputFormat::kBmp || format == OutputFormat::kJpeg ||
           format == OutputFormat::kPng;
}

}  // namespace glyphcast
