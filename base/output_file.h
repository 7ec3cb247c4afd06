#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/atomic_file.h"
#include "base/outcome.h"

namespace glyphcast {

// The text output file: buffered writes of 4096 bytes, replaced atomically on Close().
// A write that does not fit in the room left flushes the buffer first; a single write of
// 4096 bytes or more goes to the file directly. The first write error is kept, later
// writes are skipped, and Close() reports it instead of committing a damaged file.
class OutputFile {
  public:
    static constexpr size_t kBufferSize = 4096;

    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { Abandon(); }

    // Opens a temporary file beside path; the target is untouched until Close().
    Outcome Create(const std::string& path);
    // Writes to an already open descriptor (standard output); Close() only flushes.
    Outcome CreateOnDescriptor(int fd);

    bool IsOpen() const { return fd_ >= 0; }
    void WriteText(std::string_view text);
    void WriteLine(std::string_view text);
    Outcome Close();
    void Abandon();

  private:
    void Flush();
    void WriteAll(const char* data, size_t size);

    AtomicFile atomic_;
    int fd_ = -1;
    bool ownsTarget_ = false;
    int error_ = 0;
    size_t used_ = 0;
    std::array<char, kBufferSize> buffer_{};
};

}  // namespace glyphcast
