#include "base/stream_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/atomic_file.h"
#include "base/shared_folder_links.h"

namespace glyphcast {
namespace {

// A descriptor closed when it goes out of scope unless released.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_;
};

bool IsPipeOrDevice(mode_t mode) {
    return S_ISFIFO(mode) || S_ISCHR(mode) || S_ISBLK(mode) || S_ISSOCK(mode);
}

// Opens for writing the object a path-only descriptor holds, without looking any name up
// again: through the process's own descriptor table. Without /proc, the name is opened
// without blocking and without following a link, and must still be the object checked.
int ReopenForWriting(int handle, int folder, const std::string& name, const struct stat& seen) {
    const std::string own = "/proc/self/fd/" + std::to_string(handle);
    int fd = ::open(own.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == ENOENT) {
        fd = ::openat(folder, name.c_str(),
                      O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
        if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    if (fd < 0) return -1;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino) {
        ::close(fd);
        errno = ESTALE;
        return -1;
    }
    return fd;
}

}  // namespace

Result<int> OpenPipeOrDevice(const std::string& path) {
    // Links in the folders on the way are checked by name first; the last part below, once.
    if (Outcome trusted = CheckSharedFolderLinks(path); !trusted) return trusted;
    const size_t cut = path.find_last_of('/');
    const std::string folderName =
        cut == std::string::npos ? "." : (cut == 0 ? "/" : path.substr(0, cut));
    const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    if (name.empty()) return Outcome::Failure("it is a folder");

    Descriptor folder(::open(folderName.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat holder {};
    if (folder.get() < 0 || ::fstat(folder.get(), &holder) != 0) return ErrnoFailure(errno);
    const bool shared = IsSharedFolder(holder.st_mode);
    auto trusted = [&holder](const struct stat& entry) {
        return entry.st_uid == ::geteuid() || entry.st_uid == holder.st_uid;
    };

    // A path-only descriptor opens nothing: no pipe waits for a reader, no device wakes.
    Descriptor handle(
        ::openat(folder.get(), name.c_str(), O_PATH | O_CLOEXEC | (shared ? O_NOFOLLOW : 0)));
    struct stat seen {};
    if (handle.get() < 0 || ::fstat(handle.get(), &seen) != 0) return ErrnoFailure(errno);
    bool throughLink = false;
    if (S_ISLNK(seen.st_mode)) {
        if (!trusted(seen)) {
            return Outcome::Failure(
                "reached through a link that another user owns in the shared folder " + folderName +
                "; not followed");
        }
        // Only its owner can change a link in a sticky folder, so following it by name again
        // reaches what the link named when it was checked.
        handle.reset(::openat(folder.get(), name.c_str(), O_PATH | O_CLOEXEC));
        if (handle.get() < 0 || ::fstat(handle.get(), &seen) != 0) return ErrnoFailure(errno);
        throughLink = true;
    }
    if (S_ISDIR(seen.st_mode)) return Outcome::Failure("it is a folder");
    if (!IsPipeOrDevice(seen.st_mode)) {
        return Outcome::Failure("it is no longer a pipe or device; not written");
    }
    if ((shared || throughLink) && !trusted(seen)) {
        return Outcome::Failure("a pipe or device that another user owns in the shared folder " +
                                folderName + "; not written");
    }
    const int fd = ReopenForWriting(handle.get(), folder.get(), name, seen);
    if (fd < 0) {
        if (errno == ESTALE) return Outcome::Failure("it changed while it was opened; not written");
        return ErrnoFailure(errno);
    }
    return fd;
}

}  // namespace glyphcast
