#pragma once

#include <cstdint>
#include <string>

#include "convert/run_host.h"
#include "platform/core/outcome.h"

namespace glyphcast {

enum class AsciiTarget { kText, kHtml };

// One whole text or HTML run: samples sourcePath at the percentage, writes the header line
// (HTML), one line per grid row and the closing tag (HTML), and replaces outputPath only
// when everything was written. An outputPath of "-" writes to standard output. The text
// target always uses mode 1.
Outcome WriteAsciiDocument(const std::string& outputPath, const std::string& sourcePath,
                           int32_t percentage, int mode, AsciiTarget target, RunHost& host);

}  // namespace glyphcast
