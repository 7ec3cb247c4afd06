#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
    int32_t mode = 1;
    int32_t quality = 7;
    int32_t fontSize = 9;
    int32_t pitchX = 9;
    int32_t pitchY = 9;
    std::string fixedChar = "W";
    int32_t dpi = 96;
    std::string background;  // empty: transparency is dropped, as in the window
};

}  // namespace glyphcast
