#pragma once

#include "base/outcome.h"

namespace glyphcast {

// Whether fontconfig's configuration can be read without danger, checked before fontconfig
// first reads it. fontconfig reads its main file (FONTCONFIG_FILE, else fonts.conf in
// FONTCONFIG_PATH or /etc/fonts) whole, whatever it is: a name such as /dev/zero or a pipe
// would have it read forever. Such a file, or one larger than any configuration, is refused
// with the reason and fontconfig is then never asked; a missing file is fontconfig's to report
// (it falls back to its own defaults). Checked once per process.
Outcome FontConfigurationUsable();

}  // namespace glyphcast
