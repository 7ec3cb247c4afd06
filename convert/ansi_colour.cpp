/*
 * Reduces a colour to what a terminal can be sent, either an SGR escape or the palette entry that
 * stands for it. ResolveColourDepth settles the depth, and the escape builders and PaletteColour
 * then switch on it. Both sides use the same searches, Palette16Code and Palette256Index, so the
 * colour PaletteColour predicts is the one the escape selects. The tables are constant and nothing
 * is kept between calls, so the order of calls is free.
 */
#include "convert/ansi_colour.h"

#include <array>
#include <cstdlib>
#include <limits>

namespace glyphcast {
namespace {

struct Rgb {
    int red;
    int green;
    int blue;
};

Rgb Channels(Colour colour) {
    return {static_cast<int>(RedOf(colour)), static_cast<int>(GreenOf(colour)),
            static_cast<int>(BlueOf(colour))};
}

// With channels of 0 to 255 the largest result is 3 * 255 * 255 = 195075, well inside an int. The
// square root is left out because only the order of distances matters.
int DistanceSquared(const Rgb& a, const Rgb& b) {
    const int dr = a.red - b.red;
    const int dg = a.green - b.green;
    const int db = a.blue - b.blue;
    return dr * dr + dg * dg + db * db;
}

// The levels of each axis of the 256-colour cube, as xterm defines them.
constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};

// The strict comparison lets the lower level win a tie: 115 is 20 from both 95 and 135, so step 1
// (95) is returned.
int NearestCubeStep(int value) {
    int best = 0;
    for (int i = 1; i < 6; ++i) {
        if (std::abs(kCubeLevels[static_cast<size_t>(i)] - value) <
            std::abs(kCubeLevels[static_cast<size_t>(best)] - value)) {
            best = i;
        }
    }
    return best;
}

// The 16 colours in xterm's default palette: 30 to 37, then the bright 90 to 97.
constexpr std::array<Rgb, 16> kPalette16 = {{
    {0, 0, 0},
    {205, 0, 0},
    {0, 205, 0},
    {205, 205, 0},
    {0, 0, 238},
    {205, 0, 205},
    {0, 205, 205},
    {229, 229, 229},
    {127, 127, 127},
    {255, 0, 0},
    {0, 255, 0},
    {255, 255, 0},
    {92, 92, 255},
    {255, 0, 255},
    {0, 255, 255},
    {255, 255, 255},
}};

bool Contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

std::optional<ColourChoice> ParseColourChoice(std::string_view word) {
    if (word == "auto") return ColourChoice::kAuto;
    if (word == "none") return ColourChoice::kNone;
    if (word == "16") return ColourChoice::k16;
    if (word == "256") return ColourChoice::k256;
    if (word == "truecolor") return ColourChoice::kTrue;
    return std::nullopt;
}

std::string ProcessEnvironment(const char* name) {
    const char* value = std::getenv(name);
    // getenv gives null for an unset name, and a std::string must not be built from null. Unset
    // and empty therefore look the same to callers.
    return value != nullptr ? value : "";
}

ColourDepth ResolveColourDepth(ColourChoice choice, const EnvironmentLookup& lookup) {
    switch (choice) {
        case ColourChoice::kNone:
            return ColourDepth::kNone;
        case ColourChoice::k16:
            return ColourDepth::k16;
        case ColourChoice::k256:
            return ColourDepth::k256;
        case ColourChoice::kTrue:
            return ColourDepth::kTrue;
        // Only kAuto reaches the environment; an explicit choice has already returned, so it wins
        // even over NO_COLOR.
        case ColourChoice::kAuto:
            break;
    }
    if (!lookup("NO_COLOR").empty()) return ColourDepth::kNone;
    // A terminal that names itself dumb shows escapes as garbage.
    if (lookup("TERM") == "dumb") return ColourDepth::kNone;
    const std::string colourTerm = lookup("COLORTERM");
    if (colourTerm == "truecolor" || colourTerm == "24bit") return ColourDepth::kTrue;
    // A substring is enough here, as in "xterm-256color". COLORTERM is tested earlier because such
    // a terminal may also announce truecolor.
    if (Contains(lookup("TERM"), "256")) return ColourDepth::k256;
    return ColourDepth::k16;
}

int Palette256Index(Colour colour) {
    const Rgb rgb = Channels(colour);
    const int r = NearestCubeStep(rgb.red);
    const int g = NearestCubeStep(rgb.green);
    const int b = NearestCubeStep(rgb.blue);
    const Rgb cube = {kCubeLevels[static_cast<size_t>(r)], kCubeLevels[static_cast<size_t>(g)],
                      kCubeLevels[static_cast<size_t>(b)]};
    // The grey ramp runs 8, 18, ..., 238; the one nearest the channels' mean competes with the
    // cube, which greys between its levels would otherwise lose.
    const int mean = (rgb.red + rgb.green + rgb.blue) / 3;
    // Adding 5 before dividing by 10 rounds to the nearest step, and the two outer cases keep it
    // within 0 to 23. A mean of 100 gives 97 / 10 = 9, so level 98.
    const int step = mean <= 8 ? 0 : (mean >= 238 ? 23 : (mean - 8 + 5) / 10);
    const int level = 8 + 10 * step;
    const Rgb grey = {level, level, level};
    // A tie goes to the cube. For (100, 100, 100) the cube offers 95 at distance 75 and the ramp
    // 98 at distance 12, so the index is 232 + 9 = 241.
    if (DistanceSquared(rgb, grey) < DistanceSquared(rgb, cube)) return 232 + step;
    return 16 + 36 * r + 6 * g + b;
}

int Palette16Code(Colour colour) {
    const Rgb rgb = Channels(colour);
    int best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    for (size_t i = 0; i < kPalette16.size(); ++i) {
        const int distance = DistanceSquared(rgb, kPalette16[i]);
        // Strictly less, so the earlier entry wins a tie. The first entry always beats the
        // starting maximum.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<int>(i);
        }
    }
    // The codes have a gap between 37 and 90, so the bright half is counted from 90: entry 9
    // becomes 91.
    return best < 8 ? 30 + best : 90 + (best - 8);
}

Colour PaletteEntry(int index) {
    // Guards the table lookups below, which do no range check of their own.
    if (index < 0 || index > 255) return 0;
    if (index < 16) {
        const Rgb& rgb = kPalette16[static_cast<size_t>(index)];
        return MakeColour(static_cast<uint32_t>(rgb.red), static_cast<uint32_t>(rgb.green),
                          static_cast<uint32_t>(rgb.blue));
    }
    if (index >= 232) {
        const auto level = static_cast<uint32_t>(8 + 10 * (index - 232));
        return MakeColour(level, level, level);
    }
    // Undoes the 36 * r + 6 * g + b packing of Palette256Index. Index 208 leaves 192, which splits
    // into steps 5, 2, 0 and so gives (255, 135, 0).
    const int cube = index - 16;
    return MakeColour(static_cast<uint32_t>(kCubeLevels[static_cast<size_t>(cube / 36)]),
                      static_cast<uint32_t>(kCubeLevels[static_cast<size_t>(cube / 6 % 6)]),
                      static_cast<uint32_t>(kCubeLevels[static_cast<size_t>(cube % 6)]));
}

Colour PaletteColour(Colour colour, ColourDepth depth) {
    switch (depth) {
        case ColourDepth::kNone:
        case ColourDepth::kTrue:
            return colour & 0x00FFFFFF;
        case ColourDepth::k16: {
            const int code = Palette16Code(colour);
            // Turns the SGR code back into a table index, closing the gap again: 91 becomes 9.
            return PaletteEntry(code < 90 ? code - 30 : code - 90 + 8);
        }
        case ColourDepth::k256:
            return PaletteEntry(Palette256Index(colour));
    }
    return colour;
}

std::string BackgroundEscape(Colour colour, ColourDepth depth) {
    switch (depth) {
        case ColourDepth::kNone:
            return "";
        case ColourDepth::k16:
            // 30-37 and 90-97 set the foreground; ten more set the background.
            return "\x1b[" + std::to_string(Palette16Code(colour) + 10) + "m";
        case ColourDepth::k256:
            // 48 selects the background where ForegroundEscape sends 38; the 5 announces a palette
            // index and the 2 below three channel values.
            return "\x1b[48;5;" + std::to_string(Palette256Index(colour)) + "m";
        case ColourDepth::kTrue:
            return "\x1b[48;2;" + std::to_string(RedOf(colour)) + ";" +
                   std::to_string(GreenOf(colour)) + ";" + std::to_string(BlueOf(colour)) + "m";
    }
    return "";
}

std::string ForegroundEscape(Colour colour, ColourDepth depth) {
    switch (depth) {
        case ColourDepth::kNone:
            return "";
        case ColourDepth::k16:
            return "\x1b[" + std::to_string(Palette16Code(colour)) + "m";
        case ColourDepth::k256:
            return "\x1b[38;5;" + std::to_string(Palette256Index(colour)) + "m";
        case ColourDepth::kTrue:
            return "\x1b[38;2;" + std::to_string(RedOf(colour)) + ";" +
                   std::to_string(GreenOf(colour)) + ";" + std::to_string(BlueOf(colour)) + "m";
    }
    return "";
}

}  // namespace glyphcast
