#pragma once

#include <string>
#include <vector>

#include "cli/batch.h"

namespace glyphcast {

// Keeps a run from writing over its own pictures. A job whose output is one of the run's
// pictures, compared by device and inode so that links and other spellings of a name count,
// is reported by the picture's name and taken out of `jobs` before anything is written; the
// other jobs go on. `pictures` are the names as given, one per job in the same order ("-" is
// standard input, whose file is compared when it is one). Returns how many were taken out.
size_t RefuseOutputsOverPictures(const std::vector<std::string>& pictures,
                                 std::vector<BatchJob>& jobs);

}  // namespace glyphcast
