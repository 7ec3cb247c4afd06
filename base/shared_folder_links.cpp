#include "base/shared_folder_links.h"

#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <vector>

namespace glyphcast {
namespace {

// The kernel gives up after this many links in one path (ELOOP); so does the check, leaving
// the loop to the open that follows.
constexpr int kMaxLinks = 40;

void PushFrontParts(const std::string& path, std::deque<std::string>& parts) {
    std::vector<std::string> found;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        if (slash > start) found.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    parts.insert(parts.begin(), found.begin(), found.end());
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Whether the folder holding an entry is shared and the entry belongs to someone the run
// cannot trust there: neither this process's user nor the folder's owner.
bool PlantedByAnother(const std::string& folder, const struct stat& entry) {
    struct stat holder {};
    if (::stat(folder.c_str(), &holder) != 0 || !IsSharedFolder(holder.st_mode)) return false;
    return entry.st_uid != ::geteuid() && entry.st_uid != holder.st_uid;
}

bool ReadLink(const std::string& path, size_t size, std::string& target) {
    std::vector<char> buffer(size + 1);
    const ssize_t got = ::readlink(path.c_str(), buffer.data(), buffer.size());
    // A link that changed length since it was looked at is taken as unreadable.
    if (got < 0 || static_cast<size_t>(got) > size) return false;
    target.assign(buffer.data(), static_cast<size_t>(got));
    return true;
}

}  // namespace

bool IsSharedFolder(mode_t mode) {
    return S_ISDIR(mode) && (mode & S_ISVTX) != 0 && (mode & S_IWOTH) != 0;
}

Outcome CheckSharedFolderLinks(const std::string& path) {
    std::deque<std::string> left;
    PushFrontParts(path, left);
    // The folder reached so far, spelled without links, so the kernel reads it as we do.
    std::string folder = !path.empty() && path[0] == '/' ? "/" : ".";
    int links = 0;
    while (!left.empty()) {
        const std::string part = left.front();
        left.pop_front();
        if (part == ".") continue;
        const std::string next = Join(folder, part);
        struct stat entry {};
        // Nothing there yet, or nothing reachable: the write itself reports why.
        if (::lstat(next.c_str(), &entry) != 0) return Outcome::Success();
        if (S_ISLNK(entry.st_mode)) {
            if (PlantedByAnother(folder, entry)) {
                return Outcome::Failure(
                    "reached through a link that another user owns in the "
                    "shared folder " +
                    folder + "; not followed");
            }
            std::string target;
            if (++links > kMaxLinks ||
                !ReadLink(next, static_cast<size_t>(entry.st_size), target)) {
                return Outcome::Success();
            }
            // Assigned as one character: gcc 12 at -O3 warns falsely (-Wrestrict) on a literal.
            if (!target.empty() && target[0] == '/') folder.assign(1, '/');
            PushFrontParts(target, left);
            continue;
        }
        const bool device = S_ISFIFO(entry.st_mode) || S_ISCHR(entry.st_mode) ||
                            S_ISBLK(entry.st_mode) || S_ISSOCK(entry.st_mode);
        if (left.empty() && device && PlantedByAnother(folder, entry)) {
            return Outcome::Failure(
                "a pipe or device that another user owns in the shared "
                "folder " +
                folder + "; not written");
        }
        folder = next;
    }
    return Outcome::Success();
}

}  // namespace glyphcast
