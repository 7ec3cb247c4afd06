#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/cli_settings.h"
#include "convert/conversion_kinds.h"

namespace glyphcast {

// The names -f accepts: each format's name and the extensions that imply it.
std::vector<std::string> FormatChoices();

// The format -f names; without one, the format the output's extension implies; otherwise
// text. In an output folder only -f counts.
OutputFormat ResolveFormat(const CliSettings& settings, bool outputIsFolder = false);

// The extension of files written in the format ("txt", "html", "bmp", "jpg", "png", "ans").
const char* FormatExtension(OutputFormat format);

// When no -f is given and the output's extension names a picture format that cannot be
// written (gif, tif, webp, ...), the reason to refuse the run; empty otherwise.
std::optional<std::string> UnwritableOutputReason(const CliSettings& settings);

}  // namespace glyphcast
