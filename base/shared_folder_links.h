#pragma once

#include <sys/types.h>

#include <string>

#include "base/outcome.h"

namespace glyphcast {

// Checks that writing to `path` cannot be steered by another user. In a sticky folder that
// everyone may write into (/tmp, /var/tmp, /dev/shm), anyone can plant a name before the run
// writes there: a symbolic link would choose where the output lands, or hand it to a pipe its
// owner reads, and a pipe or device of theirs would receive it directly. As the kernel's
// protected_symlinks rule does (which not every system switches on), a link there is followed
// only when its owner is this process's user or the folder's owner; a pipe or device at the
// end of the path is written only on the same terms. Every part of the path is checked, so a
// linked folder counts too. A path whose rest does not exist yet passes: creating it follows
// nothing. Other names are left as they are, links and devices of the user's own included.
Outcome CheckSharedFolderLinks(const std::string& path);

// True for the mode of a sticky folder that everyone may write into.
bool IsSharedFolder(mode_t mode);

}  // namespace glyphcast
