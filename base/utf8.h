#pragma once

#include <cstddef>
#include <string_view>

namespace glyphcast {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes the code point of UTF-8 text at pos and moves pos past it. A malformed sequence
// gives one U+FFFD for each maximal subpart, Unicode's recommended rule, which the WHATWG
// Encoding Standard and browsers follow: the longest start of a well-formed sequence (a
// sequence cut short, "E2 82") is replaced once and consumed whole, and any other byte that
// cannot continue (a stray continuation byte, C0, C1, F5 to FF, the second byte of an overlong
// form or of a surrogate) is replaced on its own. pos must be inside text.
char32_t NextCodePoint(std::string_view text, size_t& pos);

}  // namespace glyphcast
