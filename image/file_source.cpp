/*
 * Reads file data from memory or from a descriptor behind one interface. FileSource::Read fetches
 * a range at any offset, and SourceBytes builds on it to walk forward through a buffer, or points
 * straight into the bytes when they are in memory.
 */
#include "image/file_source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace glyphcast {

size_t FileSource::Read(uint64_t offset, uint8_t* out, size_t count) const {
    if (fd < 0) {
        if (offset >= bytes.size()) return 0;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(count, bytes.size() - offset));
        std::memcpy(out, bytes.data() + offset, n);
        return n;
    }
    size_t filled = 0;
    while (filled < count) {
        const ssize_t got =
            ::pread(fd, out + filled, count - filled, static_cast<off_t>(offset + filled));
        // An interrupted call has read nothing and is repeated; other errors are kept in `error`,
        // and the bytes already read still count.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = errno;
            break;
        }
        if (got == 0) break;
        filled += static_cast<size_t>(got);
    }
    return filled;
}

SourceBytes::SourceBytes(const FileSource& source, uint64_t offset)
    : source_(source), next_(offset) {
    if (source.fd < 0) {
        const size_t start = static_cast<size_t>(std::min<uint64_t>(offset, source.bytes.size()));
        p_ = source.bytes.data() + start;
        end_ = source.bytes.data() + source.bytes.size();
        // Nothing is left to fetch, so Refill never touches the empty buffer_.
        done_ = true;
    } else {
        buffer_.resize(kBufferSize);
        p_ = end_ = buffer_.data();
    }
}

void SourceBytes::Refill() {
    if (done_) return;
    const auto kept = static_cast<size_t>(end_ - p_);
    // Unread bytes move to the front first: with 100 left, up to 65436 new ones follow them.
    std::memmove(buffer_.data(), p_, kept);
    const size_t got = source_.Read(next_, buffer_.data() + kept, kBufferSize - kept);
    if (got < kBufferSize - kept) done_ = true;
    next_ += got;
    p_ = buffer_.data();
    end_ = p_ + kept + got;
}

}  // namespace glyphcast
