#pragma once

#include <cstdint>
#include <string>

#include "base/outcome.h"

namespace glyphcast {

// What messages call a picture read from standard input.
inline constexpr char kStandardInputName[] = "standard input";

// Copies standard input into an unnamed temporary file and gives a path that opens it
// (/proc/self/fd/N): the loader reads pictures by name and recognises them by content, and an
// unnamed file leaves nothing behind however the process ends. A terminal is refused, since
// the run would wait for a picture typed on it.
// A picture's header is read first: where it bounds what the picture can need (a GIF's screen
// and the pixel budget, a WebP's RIFF size) only that much is copied, and where it already
// says the picture cannot be had the run is refused before any copy. Other input beyond
// StandardInputLimit() is refused as soon as it passes it, so that an endless stream
// (/dev/zero) ends quickly instead of filling the temporary folder.
Outcome StageStandardInput(std::string& pathOut);

// The most bytes standard input may hold: the largest file a picture within the pixel budget
// can need, and at least 1 GiB.
uint64_t StandardInputLimit();

}  // namespace glyphcast
