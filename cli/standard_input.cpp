#include "cli/standard_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/atomic_file.h"
#include "base/text_rules.h"
#include "image/picture_buffer.h"

namespace glyphcast {
namespace {

std::string TemporaryFolder() {
    const char* tmpdir = std::getenv("TMPDIR");
    return tmpdir && *tmpdir ? tmpdir : "/tmp";
}

// An open file without a name in the temporary folder; -1 with errno set on failure.
int OpenUnnamedFile() {
    const std::string folder = TemporaryFolder();
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR)) return fd;
    // File systems without O_TMPFILE: a named file, removed at once.
    std::string pattern = folder + "/glyphcast-stdin-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0) ::unlink(name.data());
    return named;
}

Outcome WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return ErrnoFailure(errno, "no room for a copy: ");
        data += put;
        size -= static_cast<size_t>(put);
    }
    return Outcome::Success();
}

}  // namespace

uint64_t StandardInputLimit() {
    return PictureFileLimit();
}

Outcome StageStandardInput(std::string& pathOut) {
    if (::isatty(STDIN_FILENO)) {
        return Outcome::Failure("is a terminal (give a picture through a pipe or a file name)");
    }
    const int copy = OpenUnnamedFile();
    if (copy < 0) return ErrnoFailure(errno, "no temporary file: ");
    std::vector<char> buffer(1 << 16);
    const uint64_t limit = StandardInputLimit();
    uint64_t copied = 0;
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int error = errno;
            ::close(copy);
            return ErrnoFailure(error);
        }
        if (got == 0) break;
        copied += static_cast<uint64_t>(got);
        if (copied > limit) {
            ::close(copy);
            return Outcome::Failure("more than " + DecimalText(int64_t(limit >> 20)) +
                                    " MiB, more than any picture within the pixel budget needs "
                                    "(raise it with --max-pixels)");
        }
        if (Outcome put = WriteAll(copy, buffer.data(), static_cast<size_t>(got)); !put) {
            ::close(copy);
            return put;
        }
    }
    // The descriptor stays open for the rest of the run; the path reopens it from the start.
    pathOut = "/proc/self/fd/" + DecimalText(copy);
    return Outcome::Success();
}

}  // namespace glyphcast
