#pragma once

#include <optional>
#include <string>

#include "cli/cli_settings.h"

namespace glyphcast {

// Reads the options into settings. Returns the exit status when the run ends here: after
// --help or --version (0), or after a usage error, which it reports with the usage line (2).
std::optional<int> ParseCommandLine(int argc, char** argv, CliSettings& settings);

// Reports a usage error found after parsing ("glyphcast-cli: MESSAGE", the usage line and
// where to find the options) and returns the usage exit status. A hint (an option named as
// other converters spell it) comes on a line of its own after the message.
int UsageError(const std::string& message, const std::string& hint = {});

}  // namespace glyphcast
