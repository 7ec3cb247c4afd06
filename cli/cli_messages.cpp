/*
 * Builds the text the program prints about files on standard error and makes names fit for a
 * terminal. Fail and Note pass the file name through Escaped before printing; Fail also returns
 * the exit status, so a caller can report and return in one statement. Escaped walks the bytes and
 * asks SequenceLength, at each byte above ASCII, whether a whole UTF-8 character starts there.
 */
#include "cli/cli_messages.h"

#include <iostream>

namespace glyphcast {
namespace {

// The high four bits pick the first digit and the low four the second: 0x1B gives 1 and B, hence
// \x1B. The byte is unsigned so that the shift cannot yield a negative index.
void AppendHexEscape(std::string& out, unsigned char byte) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    out += "\\x";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
}

// The length of the well-formed UTF-8 sequence at text[at], or 0 if there is none.
size_t SequenceLength(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
    } else {
        return 0;
    }
    // Tested before any later byte is read, so a sequence cut off by the end of the text gives 0.
    if (text.size() - at < length) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    }
    return length;
}

}  // namespace

std::string ShownName(const std::string& path) {
    return path == "-" ? "standard output" : path;
}

std::string Escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++at;
        } else if (c == '\n' || c == '\t' || c == '\r') {
            out += '\\';
            out += c == '\n' ? 'n' : c == '\t' ? 't' : 'r';
            ++at;
        } else if (c < 0x80) {  // other C0 controls and DEL
            AppendHexEscape(out, c);
            ++at;
        } else if (const size_t length = SequenceLength(text, at); length == 0) {
            // One byte is escaped and the scan resumes at the next, so good text after a bad byte
            // survives: E2 82 41 becomes \xE2\x82A.
            AppendHexEscape(out, c);
            ++at;
        } else if (c == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
            // U+0080 to U+009F, the C1 controls.
            AppendHexEscape(out, c);
            AppendHexEscape(out, static_cast<unsigned char>(text[at + 1]));
            at += 2;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
    }
    return out;
}

int Fail(const std::string& file, const std::string& reason) {
    std::cerr << kProgramName << ": " << Escaped(file) << ": " << reason << '\n';
    return kExitFailure;
}

void Note(const std::string& file, const std::string& text) {
    std::cerr << kProgramName << ": " << Escaped(file) << ": " << text << '\n';
}

}  // namespace glyphcast
