#pragma once

#include <string>

#include "base/outcome.h"

namespace glyphcast {

// Opens a pipe or device named as an output for writing in place (a file would be replaced
// whole instead, see AtomicFile), and answers its descriptor. The name is looked up once: the
// descriptor is the object that was checked, never a name looked up again after a check. In
// a sticky folder everyone may write into (/tmp), the last part of the path is not followed
// when it is a link, unless the link belongs to this process's user or the folder's owner
// (only they can replace it there), and a pipe or device is written only on the same terms,
// so a name another user flips between a link and a file cannot steer the output. A name
// that turns out to be a file or a folder is refused: it changed since it was looked at.
Result<int> OpenPipeOrDevice(const std::string& path);

}  // namespace glyphcast
