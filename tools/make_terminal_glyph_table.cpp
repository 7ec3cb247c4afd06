// Prints render/terminal_glyph_table.cpp: the terminal face's printable ASCII as the terminal
// cell shows it, drawn by the face itself. Run it again when the face changes:
//   cmake --build --preset dev --target make_terminal_glyph_table
//   build/dev/make_terminal_glyph_table > render/terminal_glyph_table.cpp

#include <cstdio>
#include <string>
#include <vector>

#include "render/shape_measure.h"
#include "render/terminal_glyph_table.h"

int main() {
    using namespace glyphcast;
    static_assert(kBuiltInGlyphWidth == kTerminalCellWidth &&
                  kBuiltInGlyphHeight == kTerminalCellHeight);
    std::vector<std::vector<unsigned char>> glyphs;
    for (char c = ' '; c <= '~'; ++c) glyphs.push_back(TerminalGlyphCoverage(std::string(1, c)));
    if (const std::string standIn = TerminalFontStandIn(); !standIn.empty()) {
        std::fprintf(stderr, "make_terminal_glyph_table: %s\n", standIn.c_str());
        return 1;
    }
    std::printf(
        "// Made by tools/make_terminal_glyph_table from %s;\n"
        "// do not edit.\n"
        "// clang-format off\n\n"
        "#include \"render/terminal_glyph_table.h\"\n\n"
        "namespace glyphcast {\nnamespace {\n\n"
        "constexpr uint8_t kGlyphs[95][%d] = {\n",
        TerminalFontFile().c_str(), kBuiltInGlyphWidth * kBuiltInGlyphHeight);
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const std::vector<unsigned char>& glyph = glyphs[i];
        std::printf("    // '%c'\n    {", static_cast<char>(' ' + i));
        for (size_t p = 0; p < glyph.size(); ++p) {
            if (p % kBuiltInGlyphWidth == 0) std::printf("\n        ");
            std::printf("%3u,%s", glyph[p], (p + 1) % kBuiltInGlyphWidth == 0 ? "" : " ");
        }
        std::printf("\n    },\n");
    }
    std::printf(
        "};\n\n}  // namespace\n\n"
        "std::span<const uint8_t> BuiltInTerminalGlyph(char32_t c) {\n"
        "    if (c < U' ' || c > U'~') return {};\n"
        "    return kGlyphs[c - U' '];\n"
        "}\n\n}  // namespace glyphcast\n");
    return 0;
}
