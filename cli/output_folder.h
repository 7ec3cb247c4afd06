#pragma once

#include <string>

#include "base/outcome.h"
#include "cli/output_format.h"

namespace glyphcast {

// An output that names a folder: it ends in '/' or is an existing folder.
bool IsOutputFolder(const std::string& output);

// Creates the folder when its name ends in '/' and it does not exist yet (one level only, as
// mkdir does); an existing folder is fine.
Outcome PrepareOutputFolder(const std::string& folder);

// The file a picture is converted into inside the folder: the picture's name with the
// format's extension in place of its own ("photos/a.jpg" -> "FOLDER/a.txt"). A picture read
// from standard input is called "stdin".
std::string OutputPathInFolder(const std::string& folder, const std::string& picture,
                               OutputFormat format);

}  // namespace glyphcast
