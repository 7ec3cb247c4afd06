#pragma once

#include <cstdint>
#include <span>

namespace glyphcast {

// The terminal face's printable ASCII (' ' to '~') as the terminal cell shows it: each glyph's
// anti-aliased coverage (0 paper .. 255 ink) over the 8 x 16 pixels of the cell, row after
// row, exactly as the face draws it there. Carried in the program so that text needs no font
// when the face is missing; terminal_glyph_table.cpp is made by tools/make_terminal_glyph_table.
inline constexpr int kBuiltInGlyphWidth = 8;
inline constexpr int kBuiltInGlyphHeight = 16;

// The glyph of c, or empty when c is not printable ASCII.
std::span<const uint8_t> BuiltInTerminalGlyph(char32_t c);

}  // namespace glyphcast
