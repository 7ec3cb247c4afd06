#include "cli/standard_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

Outcome TooLarge(uint64_t limit) {
    return Outcome::Failure("more than " + DecimalText(int64_t(limit >> 20)) +
                            " MiB, more than any picture within the pixel budget needs "
                            "(raise it with --max-pixels)");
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

// The bytes of metadata a picture may carry before what its header bounds (a GIF's
// extensions before its first frame), as the file limit allows for them.
constexpr uint64_t kMetadataBytes = uint64_t{16} << 20;

uint32_t Little16(const uint8_t* p) {
    return p[0] | static_cast<uint32_t>(p[1]) << 8;
}

// How much of standard input a picture that starts with `head` can need, when its header
// bounds it (`bounded`): a GIF's first frame has at most the pixel budget's pixels decoded
// (the probe refuses more), each code at most 12 bits in blocks of 255 bytes; a WebP file is
// as long as its RIFF header says. Other formats may need up to the file limit. Fails where
// the header already says the picture cannot be had.
Outcome InputNeed(const uint8_t* head, size_t size, uint64_t& need, bool& bounded) {
    need = StandardInputLimit();
    bounded = false;
    if (size >= 10 &&
        (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0)) {
        // The screen's size is the picture's.
        if (Outcome screen = CheckPictureSize(Little16(head + 6), Little16(head + 8)); !screen) {
            return screen;
        }
        const uint64_t codes = PixelBudget() / 2 * 3 + PixelBudget() % 2 * 2;
        need = std::min(need, kMetadataBytes + codes + codes / 255 + 1);
        bounded = true;
    } else if (size >= 12 && std::memcmp(head, "RIFF", 4) == 0 &&
               std::memcmp(head + 8, "WEBP", 4) == 0) {
        const uint64_t riff = 8 + (Little16(head + 4) | uint64_t{Little16(head + 6)} << 16);
        if (riff > need) return TooLarge(need);
        need = riff;
        bounded = true;
    }
    return Outcome::Success();
}

// Reads standard input into `buffer` until it holds at least `want` bytes or the input ends;
// how many it holds, or -1 with errno set.
ssize_t ReadAtLeast(std::vector<char>& buffer, size_t want) {
    size_t filled = 0;
    while (filled < want) {
        const ssize_t got = ::read(STDIN_FILENO, buffer.data() + filled, buffer.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        filled += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(filled);
}

}  // namespace

uint64_t StandardInputLimit() {
    return PictureFileLimit();
}

Outcome StageStandardInput(std::string& pathOut) {
    if (::isatty(STDIN_FILENO)) {
        return Outcome::Failure("is a terminal (give a picture through a pipe or a file name)");
    }
    // The header first: it may bound what the rest can need, or refuse the picture before
    // anything is copied.
    std::vector<char> buffer(1 << 16);
    constexpr size_t kHeadBytes = 16;
    const ssize_t head = ReadAtLeast(buffer, kHeadBytes);
    if (head < 0) return ErrnoFailure(errno);
    uint64_t need = 0;
    bool bounded = false;
    if (Outcome known = InputNeed(reinterpret_cast<const uint8_t*>(buffer.data()),
                                  static_cast<size_t>(head), need, bounded);
        !known) {
        return known;
    }
    const int copy = OpenUnnamedFile();
    if (copy < 0) return ErrnoFailure(errno, "no temporary file: ");
    uint64_t copied = 0;
    auto got = static_cast<size_t>(head);
    for (;;) {
        if (!bounded && copied + got > need) {
            ::close(copy);
            return TooLarge(need);
        }
        // What lies past what the picture can need is not read: it is left in the pipe.
        const auto kept = static_cast<size_t>(std::min<uint64_t>(got, need - copied));
        if (Outcome put = WriteAll(copy, buffer.data(), kept); !put) {
            ::close(copy);
            return put;
        }
        copied += kept;
        // Input the header does not bound is read on: a byte past the limit refuses it.
        if (bounded && copied >= need) break;
        const ssize_t more = ReadAtLeast(buffer, 1);
        if (more < 0) {
            const int error = errno;
            ::close(copy);
            return ErrnoFailure(error);
        }
        if (more == 0) break;
        got = static_cast<size_t>(more);
    }
    // The descriptor stays open for the rest of the run; the path reopens it from the start.
    pathOut = "/proc/self/fd/" + DecimalText(copy);
    return Outcome::Success();
}

}  // namespace glyphcast
