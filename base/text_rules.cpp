/*
 * Reads numbers and path parts out of setting texts and turns numbers back into text. The
 * functions share no state; each answers a new value and takes odd input without failing.
 */
#include "base/text_rules.h"

#include <limits>

namespace glyphcast {

int32_t NumericValue(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t value = 0;
    // One above the largest int32_t, so that "-2147483648" survives: it reaches the cap and is
    // negated exactly, while the same digits without a sign are cut to 2147483647 below.
    constexpr int64_t kCap = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Capping at each digit keeps the 64-bit value from overflowing however long the text is.
        if (value > kCap) value = kCap;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max()) value = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

std::string FilePart(std::string_view path) {
    size_t cut = path.find_last_of("\\/");
    std::string_view part = cut == std::string_view::npos ? path : path.substr(cut + 1);
    // For example, a last part of "b c".txt, quotes included, gives b c.
    if (!part.empty() && part.front() == '"') {
        part.remove_prefix(1);
        size_t quote = part.find('"');
        if (quote != std::string_view::npos) part = part.substr(0, quote);
    }
    return std::string(part);
}

std::string ExtensionPart(std::string_view path) {
    // "a.tar.gz" gives "gz"; "dir.d/name" meets the slash first and gives nothing.
    for (size_t i = path.size(); i-- > 0;) {
        char c = path[i];
        if (c == '\\' || c == '/') break;
        if (c == '.') return std::string(path.substr(i + 1));
    }
    return {};
}

std::string DecimalText(int64_t value) {
    return std::to_string(value);
}

std::string HexText(uint32_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    // The body runs once even for zero, which gives "0".
    do {
        out.insert(out.begin(), kDigits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return out;
}

std::string RightJustified(std::string_view text, size_t n, char pad) {
    if (text.size() >= n) return std::string(text.substr(0, n));
    return std::string(n - text.size(), pad) + std::string(text);
}

}  // namespace glyphcast
