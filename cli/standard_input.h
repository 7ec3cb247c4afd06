#pragma once

#include <string>

#include "base/outcome.h"

namespace glyphcast {

// What messages call a picture read from standard input.
inline constexpr char kStandardInputName[] = "standard input";

// Copies standard input into an unnamed temporary file and gives a path that opens it
// (/proc/self/fd/N): the loader reads pictures by name and recognises them by content, and an
// unnamed file leaves nothing behind however the process ends. A terminal is refused, since
// the run would wait for a picture typed on it.
Outcome StageStandardInput(std::string& pathOut);

}  // namespace glyphcast
