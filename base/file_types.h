#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace glyphcast {

// Whether path names something that exists and is neither a regular file nor a folder: a
// terminal, /dev/null, a named pipe, a socket. Output to such a path is written into it, as
// renaming a finished file over it would replace it.
bool IsDeviceOrPipe(const std::string& path);

// A regular file by device and inode, so that links and other spellings of a name compare
// equal.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The regular file a name leads to, following links, or the one an open descriptor reads.
// Devices and pipes hold no picture that writing could replace, and a name that does not
// exist yet holds nothing at all: both give none.
std::optional<FileIdentity> RegularFileIdentity(const std::string& name);
std::optional<FileIdentity> RegularFileIdentity(int descriptor);

// Whether writing output would replace the picture at picture_path: both lead to the same
// regular file.
bool WouldReplacePicture(const std::string& output, const std::string& picture_path);

// Why an output that would replace the picture being converted is refused, in the words the
// converter and the window both use.
inline constexpr char kReplacesPictureReason[] =
    "would replace the picture being converted; choose another output";

}  // namespace glyphcast
