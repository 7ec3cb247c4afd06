#include "base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/shared_folder_links.h"
#include "base/temporary_files.h"

namespace glyphcast {
namespace {

std::string FolderOf(const std::string& path) {
    size_t cut = path.find_last_of('/');
    if (cut == std::string::npos) return ".";
    if (cut == 0) return "/";
    return path.substr(0, cut);
}

std::string NameOf(const std::string& path) {
    size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The target's name as the start of its temporary file's, cut so that the whole temporary
// name (a dot before it, ".tmp-XXXXXX" after) fits the folder's file system even when the
// target's own name takes all the room.
std::string TemporaryStem(const std::string& target) {
    constexpr size_t kAround = 1 + 11;
    std::string name = NameOf(target);
    const long longest = ::pathconf(FolderOf(target).c_str(), _PC_NAME_MAX);
    const size_t room = longest > 0 ? static_cast<size_t>(longest) : 255;
    if (name.size() + kAround > room && room > kAround) {
        size_t keep = room - kAround;
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
        name.resize(keep);
    }
    return name;
}

// Whether the file at target may hand its permission bits to the file that replaces it: a
// regular file (not a link) that belongs to this process's user, or any name in a folder that
// is not shared (sticky and writable by everyone).
bool TakesModeFrom(const std::string& target) {
    struct stat entry {};
    struct stat folder {};
    if (::lstat(target.c_str(), &entry) != 0) return false;
    if (::stat(FolderOf(target).c_str(), &folder) != 0) return false;
    if (!IsSharedFolder(folder.st_mode)) return true;
    return S_ISREG(entry.st_mode) && entry.st_uid == ::geteuid();
}

mode_t NewFileMode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Makes a finished rename survive a power cut: the new name lives in the folder's own data,
// which needs a sync of its own. A folder the user may write into but not read cannot be
// opened for that; its rename still stands, only without the extra guarantee, so that case
// is passed over. File systems that cannot sync a folder answer EINVAL, passed over too.
int SyncFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    int error = 0;
    if (::fsync(fd) != 0 && errno != EINVAL) error = errno;
    ::close(fd);
    return error;
}

// The file a name that is a link leads to, so that the link stays and its file is replaced:
// renaming over the link itself would put a plain file in its place (an output named
// /dev/stdout would replace the system's own link). Other names, links that lead nowhere yet
// and links in a shared folder (whose trust rules are the link's own) are written as they are.
std::string WrittenThrough(const std::string& named) {
    struct stat entry {};
    struct stat folder {};
    if (::lstat(named.c_str(), &entry) != 0 || !S_ISLNK(entry.st_mode)) return named;
    if (::stat(FolderOf(named).c_str(), &folder) != 0 || IsSharedFolder(folder.st_mode)) {
        return named;
    }
    char* resolved = ::realpath(named.c_str(), nullptr);
    if (resolved == nullptr) return named;
    std::string target = resolved;
    std::free(resolved);
    return target;
}

}  // namespace

std::string ReasonForErrno(int error) {
    switch (error) {
        case ENOENT:
            return "the folder does not exist";
        case EACCES:
        case EPERM:
            return "permission denied";
        case ENOSPC:
            return "the disk is full";
        case EDQUOT:
            return "the disk quota is exhausted";
        case EROFS:
            return "the file system is read-only";
        case EISDIR:
            return "it is a folder";
        case ENOTDIR:
            return "a part of the path is not a folder";
        case ENAMETOOLONG:
            return "the name is too long";
        case ENOMEM:
            return "out of memory";
        case EFBIG:
            return "the file would exceed the file-size limit";
        default:
            return std::strerror(error);
    }
}

ErrorCode CodeForErrno(int error) {
    switch (error) {
        case ENOENT:
            return ErrorCode::kNotFound;
        case EPIPE:
            return ErrorCode::kBrokenPipe;
        default:
            return ErrorCode::kOther;
    }
}

Outcome ErrnoFailure(int error, const std::string& context) {
    return Outcome::Failure(context + ReasonForErrno(error), CodeForErrno(error));
}

AtomicFile::~AtomicFile() {
    Abort();
}

Outcome AtomicFile::Open(const std::string& named) {
    Abort();
    if (named.empty()) return Outcome::Failure("no file name given");
    if (Outcome trusted = CheckSharedFolderLinks(named); !trusted) return trusted;
    const std::string target = WrittenThrough(named);
    struct stat st {};
    mode_t mode = NewFileMode();
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return Outcome::Failure("it is a folder");
        // Renaming would replace a file the user protected against writing; refuse instead.
        if (::access(target.c_str(), W_OK) != 0) return ErrnoFailure(errno);
        // The permission bits carry over, but not set-user-ID, set-group-ID or sticky: a
        // program that replaces a file must not hand a new content the old one's privileges.
        // Only from a file of the user's own, or one in a folder that is not shared: another
        // user's name in /tmp (or a link there) must not choose who may change the output.
        if (TakesModeFrom(target)) mode = st.st_mode & 0777;
    }
    std::string pattern = FolderOf(target) + "/." + TemporaryStem(target) + ".tmp-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // Listed for removal by a signal handler; no signal may come between creating and listing.
    TerminationBlock block;
    int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) return ErrnoFailure(errno);
    ::fchmod(fd, mode);
    fd_ = fd;
    temp_ = buffer.data();
    ListTemporaryFile(temp_);
    target_ = target;
    return Outcome::Success();
}

std::FILE* AtomicFile::Stream() {
    if (fd_ < 0) return nullptr;
    if (!stream_) stream_ = ::fdopen(fd_, "wb");
    return stream_;
}

Outcome AtomicFile::Commit() {
    if (fd_ < 0) return Outcome::Failure("the file is not open");
    int error = 0;
    if (stream_) {
        if (std::fflush(stream_) != 0 || std::ferror(stream_)) error = errno ? errno : EIO;
    }
    if (error == 0 && ::fsync(fd_) != 0 && errno != EINVAL) error = errno;
    int closed = stream_ ? std::fclose(stream_) : ::close(fd_);
    if (error == 0 && closed != 0) error = errno;
    stream_ = nullptr;
    fd_ = -1;
    if (error == 0 && ::rename(temp_.c_str(), target_.c_str()) != 0) error = errno;
    if (error != 0) ::unlink(temp_.c_str());
    UnlistTemporaryFile(temp_);
    temp_.clear();
    if (error != 0) return ErrnoFailure(error);
    // The target already holds the new content; a failed folder sync means the disk may lose
    // the rename, which the user is told about.
    error = SyncFolder(FolderOf(target_));
    if (error != 0) return ErrnoFailure(error);
    return Outcome::Success();
}

void AtomicFile::Abort() {
    if (stream_) {
        std::fclose(stream_);
    } else if (fd_ >= 0) {
        ::close(fd_);
    }
    stream_ = nullptr;
    fd_ = -1;
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        UnlistTemporaryFile(temp_);
    }
    temp_.clear();
}

void DeleteFileQuietly(const std::string& path) {
    if (!path.empty()) ::unlink(path.c_str());
}

}  // namespace glyphcast
