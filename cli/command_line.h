#pragma once

#include <optional>

#include "cli/cli_settings.h"

namespace glyphcast {

// Reads the options into settings. Returns the exit status when the run ends here: after
// --help or --version (0), or after a usage error, which it reports with the usage line (2).
std::optional<int> ParseCommandLine(int argc, char** argv, CliSettings& settings);

}  // namespace glyphcast
