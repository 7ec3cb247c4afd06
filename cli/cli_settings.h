#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/conversion_kinds.h"
#include "image/picture_buffer.h"

namespace glyphcast {

// The settings of one converter run, as the command line gave them.
struct CliSettings {
    std::vector<std::string> pictures;  // as given; "-" is standard input
    int32_t jobs = 0;                   // conversions at a time; 0: one per core

    // The one picture a conversion reads, and what messages call it (empty: its path).
    std::string picture;
    std::string pictureName;
    std::string output = "-";
    std::string format;  // empty: chosen by the output's extension
    int32_t sizePercent = 30;
    ConversionMode mode = ConversionMode::kMonochrome;
    int32_t quality = 7;
    int32_t fontSize = 9;
    int32_t pitchX = 9;
    int32_t pitchY = 9;
    std::string fixedChar = "W";
    int32_t dpi = 96;
    std::string background;  // empty: transparency is dropped, as in the window

    // Sizing in characters (0: not given) and the cell shape (0: the format's own).
    int32_t columns = 0;
    int32_t rows = 0;
    double cellAspect = 0;
    bool fit = false;
    // Which of the options that change the defaults were given.
    bool outputGiven = false;
    bool modeGiven = false;
    bool percentGiven = false;
    bool newlineGiven = false;
    bool matchGiven = false;  // --match or --chars

    // How characters are chosen: "shape" or "tone" (from the ASCII characters of
    // cellCharacters, all of printable ASCII when it has none), or "ramp"; runs sized by a
    // percentage alone keep the ramp unless asked.
    std::string match = "shape";

    // ANSI colours: auto, always, never (none), none, 16, 256, truecolor
    std::string colour = "auto";
    bool invert = false;
    std::string fontPattern = "Courier";
    std::string newline = "crlf";  // text and HTML: lf or crlf
    std::string paper = "auto";    // the terminal's background: auto, dark or light
    std::string cells = "auto";    // ANSI cells: auto, fg (characters coloured) or fgbg
    std::string cellCharacters;    // the characters of colour cells; empty: ASCII
    bool darkPaper = true;         // what --paper and the terminal said, for text and ANSI
    bool htmlPage = false;
    uint64_t maxPixels = kDefaultPixelBudget;  // pictures of more pixels are refused
    // Megabytes a decoder may set aside beyond the rows it hands out; more is refused.
    uint64_t maxMemory = kDefaultDecodeMemory / 1000 / 1000;
    uint64_t maxWork = (kDefaultDecodeWork + 999999) / 1000 / 1000;
};

}  // namespace glyphcast
