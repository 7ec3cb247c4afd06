#include "cli/output_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/atomic_file.h"
#include "base/shared_folder_links.h"

namespace glyphcast {
namespace {

// The longest file name of the common file systems, when the folder cannot be asked yet.
constexpr size_t kCommonNameMax = 255;

}  // namespace

bool IsOutputFolder(const std::string& output) {
    if (output == "-") return false;
    if (!output.empty() && output.back() == '/') return true;
    struct stat info {};
    return ::stat(output.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

Outcome PrepareOutputFolder(const std::string& folder) {
    // A folder reached through another user's link in /tmp would be theirs to choose.
    if (Outcome trusted = CheckSharedFolderLinks(folder); !trusted) return trusted;
    if (::mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST) {
        struct stat info {};
        if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return Outcome::Success();
        return Outcome::Failure("not a folder");
    }
    return ErrnoFailure(errno);
}

std::string OutputPathInFolder(const std::string& folder, const std::string& picture,
                               OutputFormat format, bool* shortened) {
    std::string name = picture == "-" ? "stdin" : picture;
    // The last part of the path, without trailing slashes.
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    if (const size_t slash = name.find_last_of('/'); slash != std::string::npos) {
        name = name.substr(slash + 1);
    }
    // Without its extension, unless the name is only an extension (".hidden").
    if (const size_t dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) {
        name.resize(dot);
    }
    const std::string extension = std::string(".") + FormatExtension(format);
    // The longest name the folder's file system takes (255 bytes on the common ones).
    const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    const size_t room = static_cast<size_t>(longest > 0 ? longest : kCommonNameMax);
    const bool cut = name.size() + extension.size() > room && room > extension.size();
    if (cut) {
        size_t keep = room - extension.size();
        // Back to the start of a UTF-8 character, so that no character is cut in two.
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
        name.resize(keep);
    }
    if (shortened != nullptr) *shortened = cut;
    std::string path = folder;
    if (path.back() != '/') path += '/';
    return path + name + extension;
}

}  // namespace glyphcast
