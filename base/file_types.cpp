/*
 * Answers questions about what a path leads to from the file's mode, device and inode, with links
 * followed. A name and an open descriptor go through the same regular-file filter, so their
 * identities can be compared.
 */
#include "base/file_types.h"

#include <sys/stat.h>

namespace glyphcast {
namespace {

std::optional<FileIdentity> RegularIdentityOf(const struct stat& info) {
    if (!S_ISREG(info.st_mode)) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

}  // namespace

bool IsDeviceOrPipe(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

std::optional<FileIdentity> RegularFileIdentity(const std::string& name) {
    struct stat info {};
    if (::stat(name.c_str(), &info) != 0) return std::nullopt;
    return RegularIdentityOf(info);
}

std::optional<FileIdentity> RegularFileIdentity(int descriptor) {
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) return std::nullopt;
    return RegularIdentityOf(info);
}

bool WouldReplacePicture(const std::string& output, const std::string& picture_path) {
    const std::optional<FileIdentity> written = RegularFileIdentity(output);
    // Two empty optionals compare equal, so without the first test a new output name and a missing
    // picture would count as one file.
    return written && written == RegularFileIdentity(picture_path);
}

}  // namespace glyphcast
