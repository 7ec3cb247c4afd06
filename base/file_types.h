#pragma once

#include <string>

namespace glyphcast {

// Whether path names something that exists and is neither a regular file nor a folder: a
// terminal, /dev/null, a named pipe, a socket. Output to such a path is written into it, as
// renaming a finished file over it would replace it.
bool IsDeviceOrPipe(const std::string& path);

}  // namespace glyphcast
