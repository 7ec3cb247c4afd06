/*
 * Builds lists of one-character strings, either printable ASCII or the distinct characters of a
 * UTF-8 text in order of first appearance.
 */
#include "convert/cell_shapes.h"

#include <algorithm>

namespace glyphcast {

std::vector<std::string> AsciiCellCharacters() {
    std::vector<std::string> characters;
    for (char c = ' '; c <= '~'; ++c) characters.emplace_back(1, c);
    return characters;
}

std::vector<std::string> SplitCharacters(const std::string& utf8) {
    std::vector<std::string> characters;
    size_t pos = 0;
    while (pos < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[pos]);
        // The lead byte's top bits give the length: 0xC3 >> 5 is 6, so two bytes; a stray
        // continuation byte such as 0x80 gives 0.
        const size_t length = lead < 0x80           ? 1
                              : (lead >> 5) == 0x6  ? 2
                              : (lead >> 4) == 0xE  ? 3
                              : (lead >> 3) == 0x1E ? 4
                                                    : 0;
        // Checked first, so that the loop never reads past the end of a truncated sequence.
        bool whole = length > 0 && pos + length <= utf8.size();
        for (size_t i = 1; whole && i < length; ++i) {
            whole = (static_cast<unsigned char>(utf8[pos + i]) & 0xC0) == 0x80;
        }
        // Skips one byte, not the whole length: E2 41 42 loses E2 but keeps A and B.
        if (!whole) {
            ++pos;
            continue;
        }
        std::string character = utf8.substr(pos, length);
        pos += length;
        // Control characters would move the cursor instead of filling a cell.
        if (length == 1 && (lead < 0x20 || lead == 0x7F)) continue;
        if (std::find(characters.begin(), characters.end(), character) == characters.end()) {
            characters.push_back(std::move(character));
        }
    }
    return characters;
}

}  // namespace glyphcast
