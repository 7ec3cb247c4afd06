#include "convert/glyph_shapes.h"

namespace glyphcast {

std::string PrintableAscii() {
    std::string characters;
    for (char c = ' '; c <= '~'; ++c) characters += c;
    return characters;
}

bool IsPrintableAsciiSet(std::string_view characters) {
    for (char c : characters) {
        if (c < ' ' || c > '~') return false;
    }
    return true;
}

float GlyphShapes::MeanInk(size_t index) const {
    float sum = 0;
    for (float ink : Of(index)) sum += ink;
    return SubCells() == 0 ? 0.0f : sum / static_cast<float>(SubCells());
}

}  // namespace glyphcast
