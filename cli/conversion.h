#pragma once

#include "cli/cli_host.h"
#include "cli/cli_settings.h"
#include "cli/output_format.h"

namespace glyphcast {

// Converts settings.picture into settings.output in the format; reports any failure on
// standard error and returns the exit status.
int RunConversion(const CliSettings& settings, OutputFormat format, CliHost& host);

}  // namespace glyphcast
