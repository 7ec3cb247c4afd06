#include "image/byte_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace glyphcast {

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

Bytes MemoryStream::Next(size_t max) {
    const size_t count = std::min(max, bytes_.size() - position_);
    const Bytes next = bytes_.subspan(position_, count);
    position_ += count;
    return next;
}

FileStream::FileStream(int fd, uint64_t offset, size_t buffer_size)
    : fd_(fd), offset_(offset), buffer_(std::max<size_t>(buffer_size, 1)) {}

Bytes FileStream::Next(size_t max) {
    if (used_ == filled_ && !ended_) {
        filled_ = 0;
        used_ = 0;
        for (;;) {
            const ssize_t got =
                ::pread(fd_, buffer_.data(), buffer_.size(), static_cast<off_t>(offset_));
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
