#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/byte_stream.h"

namespace glyphcast {

// What a reader that reads in place reads: the file's bytes in memory, or the open file read
// with pread at any offset, so that a large file is never held whole.
struct FileSource {
    Bytes bytes;  // the whole file, when it is in memory
    int fd = -1;  // otherwise the open file, of `size` bytes
    uint64_t size = 0;
    mutable int error = 0;  // the errno of a failed read, or 0

    // Reads up to `count` bytes at `offset`, fewer only at the end of the file (a file that
    // shrank since it was opened reads short, as a cut file does) or on a read error.
    size_t Read(uint64_t offset, uint8_t* out, size_t count) const;
};

// Data read front to back from `offset` on: straight from memory, or through a small buffer.
class SourceBytes {
  public:
    SourceBytes(const FileSource& source, uint64_t offset);
    // Makes up to `want` (at most 256) bytes lie at Data(); how many there are, fewer only at
    // the end of the data.
    size_t Ensure(size_t want) {
        if (static_cast<size_t>(end_ - p_) < want) Refill();
        return std::min(want, static_cast<size_t>(end_ - p_));
    }
    const uint8_t* Data() const { return p_; }
    void Skip(size_t count) { p_ += count; }  // count <= what Ensure gave

  private:
    void Refill();

    static constexpr size_t kBufferSize = 64 * 1024;
    const FileSource& source_;
    uint64_t next_ = 0;
    std::vector<uint8_t> buffer_;
    const uint8_t* p_ = nullptr;
    const uint8_t* end_ = nullptr;
    bool done_ = false;
};

}  // namespace glyphcast
