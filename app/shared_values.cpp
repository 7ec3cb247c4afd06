/*
 * Holds the state the commands share, empty or zero at start, and builds their titles from the
 * version text.
 */
#include "app/shared_values.h"

namespace glyphcast {

std::string SourcePath;
std::string SavePath;
int32_t QuarterTurns = 0;
const std::string VersionText = GLYPHCAST_VERSION_TEXT;
uint32_t RunStartTick = 0;
const std::string CreditSuffix = "  |  Pictures into ASCII art";

std::string CommandTitle(const std::string& suffix) {
    return "Glyphcast " + VersionText + suffix;
}

}  // namespace glyphcast
