#pragma once

#include <string>
#include <vector>

#include "cli/cli_settings.h"

namespace glyphcast {

enum class Format { kText, kHtml, kBmp, kJpeg, kPng };

// The names -f accepts, in the order the help lists them.
std::vector<std::string> FormatChoices();

// The format -f names; without one, the format the output's extension implies; otherwise
// text.
Format ResolveFormat(const CliSettings& settings);

// Pictures of glyphs, as opposed to text and HTML.
bool IsPictureFormat(Format format);

}  // namespace glyphcast
