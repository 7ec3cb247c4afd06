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
// from standard input is called "stdin". A name too long for the folder's file system once
// the extension is added is cut, at a character's end, to the longest that fits, and
// *shortened (when given) says so.
std::string OutputPathInFolder(const std::string& folder, const std::string& picture,
                               OutputFormat format, bool* shortened = nullptr);

}  // namespace glyphcast
