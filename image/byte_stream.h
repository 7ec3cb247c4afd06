#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace glyphcast {

using Bytes = std::span<const uint8_t>;

// The reason a file cannot be opened or read, from the errno of the failure, in the words the
// window shows ("file not found", "permission denied", ...).
std::string FileErrorReason(int error);

// A picture file read front to back. Decoders whose libraries pull their input in order (JPEG,
// PNG) read through one, so a large file is never held whole: a file costs the stream's small
// buffer, not its size. The same bytes in memory read through a MemoryStream behave alike.
class ByteStream {
  public:
    virtual ~ByteStream() = default;
    // The next bytes of the input, at least one and at most `max`, or none once the input has
    // ended (or could not be read further: see Error()). Valid until the next call.
    virtual Bytes Next(size_t max) = 0;
    // Copies the next `count` bytes into `out`. False when the input ends first; what was
    // there has then been copied and consumed.
    bool ReadExactly(uint8_t* out, size_t count);
    // Passes over the next `count` bytes without handing them out; an input that ends first
    // shows as its end at the next read. Streams that can move without reading do so.
    virtual void Skip(uint64_t count);
    // The errno of a failed read, or 0. A failed read ends the input.
    int Error() const { return error_; }
    // Another reading of the same input from where this one started, independent of it, or
    // null where the input cannot be read again.
    virtual std::unique_ptr<ByteStream> Restart() const { return nullptr; }

  protected:
    int error_ = 0;
};

class MemoryStream final : public ByteStream {
  public:
    explicit MemoryStream(Bytes bytes) : bytes_(bytes) {}
    Bytes Next(size_t max) override;
    void Skip(uint64_t count) override;
    std::unique_ptr<ByteStream> Restart() const override;

  private:
    Bytes bytes_;
    size_t position_ = 0;
};

// Reads an open file from `offset` on through a buffer of its own, with pread, so that several
// streams can read one file descriptor independently. The descriptor stays the caller's.
class FileStream final : public ByteStream {
  public:
    explicit FileStream(int fd, uint64_t offset = 0, size_t buffer_size = size_t{64} << 10);
    Bytes Next(size_t max) override;
    void Skip(uint64_t count) override;
    std::unique_ptr<ByteStream> Restart() const override;

  private:
    int fd_;
    uint64_t start_;   // where the first read from the file started
    uint64_t offset_;  // where the next read from the file starts
    std::vector<uint8_t> buffer_;
    size_t filled_ = 0;
    size_t used_ = 0;
    bool ended_ = false;
};

}  // namespace glyphcast
