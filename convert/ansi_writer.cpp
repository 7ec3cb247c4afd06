/*
 * Sends a sampled grid to the terminal through CharacterPass, which is given one action for cells
 * and one for row ends. The two share the escape last sent on the line: the cell action compares
 * against it to skip repeats, and the row-end action uses it to decide on a reset and then clears
 * it.
 */
#include "convert/ansi_writer.h"

#include <string>
#include <string_view>

namespace glyphcast {

void WriteAnsiRows(OutputFile& output, SampleGrid& grid, ColourDepth depth, RunHost& host) {
    const ConversionMode mode = grid.mode;
    const bool known = ModeFromNumber(ModeNumber(mode)).has_value();
    const bool coloured = depth != ColourDepth::kNone && (mode == ConversionMode::kColoured ||
                                                          mode == ConversionMode::kFixedCharacter);
    // The escape last sent on this line; empty at the start of every line.
    std::string current;
    std::string escape;
    CharacterPass(
        grid, host,
        [&](int32_t x, int32_t y, const SampleGrid& g) {
            if (!known) return;  // a number outside the modes writes no cells
            if (coloured) {
                const Colour colour = mode == ConversionMode::kColoured ? g.colour[g.Index(x, y)]
                                                                        : g.grey[g.Index(x, y)];
                escape = ForegroundEscape(colour, depth);
                // Comparing escapes instead of colours also merges neighbours that differ in the
                // grid but fall on the same palette entry.
                if (escape != current) {
                    output.WriteText(escape);
                    current.swap(escape);
                }
            }
            if (mode == ConversionMode::kFixedCharacter) {
                output.WriteText(g.fixedChar);
            } else {
                const char c = g.Character(x, y);
                output.WriteText(std::string_view(&c, 1));
            }
        },
        [&] {
            if (!current.empty()) output.WriteText(kColourReset);
            // Forgetting the escape makes the next line's first coloured cell send its own, which
            // it needs after the reset.
            current.clear();
            output.WriteText("\n");
        });
}

}  // namespace glyphcast
