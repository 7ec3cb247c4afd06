#include "convert/ansi_writer.h"

#include <string>
#include <string_view>

namespace glyphcast {

void WriteAnsiRows(OutputFile& output, SampleGrid& grid, ColourDepth depth, RunHost& host) {
    const int mode = grid.mode;
    const bool coloured = depth != ColourDepth::kNone && (mode == 2 || mode == 3);
    // The escape last sent on this line; empty at the start of every line.
    std::string current;
    std::string escape;
    CharacterPass(
        grid, host,
        [&](int32_t x, int32_t y, const SampleGrid& g) {
            if (mode < 1 || mode > 3) return;
            if (coloured) {
                const Colour colour = mode == 2 ? g.colour[g.Index(x, y)] : g.grey[g.Index(x, y)];
                escape = ForegroundEscape(colour, depth);
                if (escape != current) {
                    output.WriteText(escape);
                    current.swap(escape);
                }
            }
            if (mode == 3) {
                output.WriteText(g.fixedChar);
            } else {
                const char c = g.Character(x, y);
                output.WriteText(std::string_view(&c, 1));
            }
        },
        [&] {
            if (!current.empty()) output.WriteText(kColourReset);
            current.clear();
            output.WriteText("\n");
        });
}

}  // namespace glyphcast
