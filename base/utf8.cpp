#include "base/utf8.h"

#include <cstdint>

namespace glyphcast {

char32_t NextCodePoint(std::string_view text, size_t& pos) {
    const auto lead = static_cast<uint8_t>(text[pos++]);
    if (lead < 0x80) return lead;
    // The lead byte fixes how many bytes follow and the range the first of them must lie in;
    // the narrowed ranges leave out overlong forms (E0, F0), UTF-16 surrogates (ED) and
    // values past U+10FFFF (F4).
    int following = 0;
    char32_t code = 0;
    uint8_t lowest = 0x80;
    uint8_t highest = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        following = 1;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        following = 2;
        code = lead & 0x0F;
        if (lead == 0xE0) lowest = 0xA0;
        if (lead == 0xED) highest = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        following = 3;
        code = lead & 0x07;
        if (lead == 0xF0) lowest = 0x90;
        if (lead == 0xF4) highest = 0x8F;
    } else {
        return kReplacementCharacter;
    }
    for (int i = 0; i < following; ++i) {
        if (pos >= text.size()) return kReplacementCharacter;
        const auto next = static_cast<uint8_t>(text[pos]);
        // A byte that cannot continue the sequence ends it unconsumed: it starts the next one.
        if (next < lowest || next > highest) return kReplacementCharacter;
        lowest = 0x80;
        highest = 0xBF;
        code = (code << 6) | (next & 0x3F);
        ++pos;
    }
    return code;
}

}  // namespace glyphcast
