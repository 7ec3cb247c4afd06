/*
 * Builds character lists from text and answers lookups on the table of their measured ink.
 * CharactersOf yields distinct characters in first-seen order. An index from IndexOf selects both
 * a character and, through Of, its coverage block, so both vectors must keep one order.
 */
#include "convert/glyph_shapes.h"

#include <algorithm>

#include "base/utf8.h"

namespace glyphcast {

std::string PrintableAscii() {
    std::string characters;
    for (char c = ' '; c <= '~'; ++c) characters += c;
    return characters;
}

bool IsPrintableAsciiSet(std::string_view characters) {
    for (char c : characters) {
        // Bytes of multi-byte UTF-8 fail whether char is signed (negative, below blank) or
        // unsigned (above '~'); an empty set passes.
        if (c < ' ' || c > '~') return false;
    }
    return true;
}

std::vector<std::string> CharactersOf(std::string_view utf8) {
    static constexpr std::string_view kEncodedReplacement = "\xEF\xBF\xBD";
    std::vector<std::string> characters;
    size_t pos = 0;
    while (pos < utf8.size()) {
        const size_t start = pos;
        const char32_t c = NextCodePoint(utf8, pos);
        // NextCodePoint has moved pos past the sequence, so this slice keeps its original bytes:
        // "é" gives two.
        std::string character(utf8.substr(start, pos - start));
        // A replacement the decoder made stands for malformed bytes, not for a character.
        if (c == kReplacementCharacter && character != kEncodedReplacement) continue;
        // Control characters would move the cursor instead of filling a cell.
        if (c < 0x20 || c == 0x7F) continue;
        if (std::find(characters.begin(), characters.end(), character) == characters.end()) {
            characters.push_back(std::move(character));
        }
    }
    return characters;
}

float GlyphShapes::MeanInk(size_t index) const {
    float sum = 0;
    // Of does not check its range, so index must be below characters.size() and coverage complete.
    for (float ink : Of(index)) sum += ink;
    return SubCells() == 0 ? 0.0f : sum / static_cast<float>(SubCells());
}

size_t GlyphShapes::IndexOf(std::string_view character) const {
    return static_cast<size_t>(std::find(characters.begin(), characters.end(), character) -
                               characters.begin());
}

bool GlyphShapes::SingleBytes() const {
    // An empty table also gives true.
    return std::all_of(characters.begin(), characters.end(),
                       [](const std::string& c) { return c.size() == 1; });
}

}  // namespace glyphcast
