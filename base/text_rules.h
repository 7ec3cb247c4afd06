#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace glyphcast {

// The numeric reading of a setting's text: leading blanks and tabs are skipped, an optional
// sign is taken, then the decimal digits that follow; text without digits reads as 0.
// Values beyond 32 bits saturate instead of wrapping.
int32_t NumericValue(std::string_view text);

// What follows the last '\' or '/' of a path; a leading double quote is skipped and the part
// ends at the next double quote.
std::string FilePart(std::string_view path);

// What follows the last '.' of a path, searched back from the end and stopping at the first
// '\' or '/'; empty when there is none.
std::string ExtensionPart(std::string_view path);

// Decimal without leading zeros, with '-' when negative.
std::string DecimalText(int64_t value);

// Upper-case hexadecimal without leading zeros ("0" for zero).
std::string HexText(uint32_t value);

// Padded on the left with pad to length n, or cut to its first n characters when longer.
std::string RightJustified(std::string_view text, size_t n, char pad);

}  // namespace glyphcast
