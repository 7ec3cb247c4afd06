/*
 * Serves a picture's bytes front to back, as slices of memory or through a buffer refilled from a
 * file descriptor, and words errno values for display. ReadExactly and the base Skip are loops
 * over the virtual Next, and an empty result from it ends them. A failed file read also ends the
 * input, so only Error() tells it from a true end.
 */
#include "image/byte_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace glyphcast {

std::string FileErrorReason(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return "file not found";
        case EACCES:
        case EPERM:
            return "permission denied";
        case EISDIR:
            return "it is a folder";
        case ENOMEM:
            return "out of memory";
        default: {
            std::string text = std::strerror(error);
            if (!text.empty()) text[0] = static_cast<char>(std::tolower(text[0]));
            return text;
        }
    }
}

bool ByteStream::ReadExactly(uint8_t* out, size_t count) {
    while (count > 0) {
        const Bytes next = Next(count);
        if (next.empty()) return false;
        std::memcpy(out, next.data(), next.size());
        out += next.size();
        count -= next.size();
    }
    return true;
}

void ByteStream::Skip(uint64_t count) {
    while (count > 0) {
        // The cap also keeps a 64-bit count from being cut short by the cast to size_t.
        const Bytes next = Next(static_cast<size_t>(std::min<uint64_t>(count, size_t{64} << 10)));
        if (next.empty()) return;
        count -= next.size();
    }
}

void MemoryStream::Skip(uint64_t count) {
    // Clamped so that position_ never passes the end; the subtraction in Next would otherwise
    // wrap.
    position_ += static_cast<size_t>(std::min<uint64_t>(count, bytes_.size() - position_));
}

Bytes MemoryStream::Next(size_t max) {
    const size_t count = std::min(max, bytes_.size() - position_);
    const Bytes next = bytes_.subspan(position_, count);
    position_ += count;
    return next;
}

std::unique_ptr<ByteStream> MemoryStream::Restart() const {
    return std::make_unique<MemoryStream>(bytes_);
}

// A buffer of at least one byte, since a zero-length pread returns 0 and would pass for the end of
// the file.
FileStream::FileStream(int fd, uint64_t offset, size_t buffer_size)
    : fd_(fd), start_(offset), offset_(offset), buffer_(std::max<size_t>(buffer_size, 1)) {}

std::unique_ptr<ByteStream> FileStream::Restart() const {
    return std::make_unique<FileStream>(fd_, start_, buffer_.size());
}

void FileStream::Skip(uint64_t count) {
    const size_t buffered = filled_ - used_;
    if (count <= buffered) {
        used_ += static_cast<size_t>(count);
        return;
    }
    // offset_ already lies past the buffered bytes, so only the excess moves it: with 100
    // buffered, skipping 250 adds 150.
    used_ = filled_;
    // The file is not read here: a skip past its end shows as the end at the next read.
    offset_ += count - buffered;
}

Bytes FileStream::Next(size_t max) {
    if (used_ == filled_ && !ended_) {
        filled_ = 0;
        used_ = 0;
        for (;;) {
            const ssize_t got =
                ::pread(fd_, buffer_.data(), buffer_.size(), static_cast<off_t>(offset_));
            // A signal that interrupts the read is no failure; the same offset is tried again.
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) error_ = errno;
            if (got <= 0) {
                ended_ = true;
            } else {
                filled_ = static_cast<size_t>(got);
                offset_ += filled_;
            }
            break;
        }
    }
    const size_t count = std::min(max, filled_ - used_);
    const Bytes next(buffer_.data() + used_, count);
    used_ += count;
    return next;
}

}  // namespace glyphcast
