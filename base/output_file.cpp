/*
 * Gathers text in a fixed buffer and sends it to a descriptor that either atomic_ or the caller
 * closes. The first write error stays in error_ and stops later writes until Close() reports it or
 * Abandon() drops it.
 */
#include "base/output_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace glyphcast {

Outcome OutputFile::Create(const std::string& path) {
    Abandon();
    Outcome opened = atomic_.Open(path);
    if (!opened) return opened;
    fd_ = atomic_.fd();
    ownsTarget_ = true;
    return Outcome::Success();
}

Outcome OutputFile::CreateOnDescriptor(int fd) {
    Abandon();
    if (fd < 0) return Outcome::Failure("no output stream");
    fd_ = fd;
    ownsTarget_ = false;
    return Outcome::Success();
}

void OutputFile::WriteAll(const char* data, size_t size) {
    while (size > 0 && error_ == 0) {
        ssize_t written = ::write(fd_, data, size);
        if (written < 0) {
            // A signal came before any byte was written, so the same bytes are tried again.
            if (errno == EINTR) continue;
            error_ = errno;
            return;
        }
        // write() may take only part of the bytes; the loop goes on with the rest.
        data += written;
        size -= static_cast<size_t>(written);
    }
}

void OutputFile::Flush() {
    if (used_ > 0) WriteAll(buffer_.data(), used_);
    used_ = 0;
}

void OutputFile::WriteText(std::string_view text) {
    if (fd_ < 0 || text.empty() || error_ != 0) return;
    // With 4000 bytes held, 96 more still fit; 97 flush first.
    if (text.size() > kBufferSize - used_) Flush();
    // The buffer is empty by now, so writing directly keeps the order.
    if (text.size() >= kBufferSize) {
        WriteAll(text.data(), text.size());
        return;
    }
    std::memcpy(buffer_.data() + used_, text.data(), text.size());
    used_ += text.size();
}

void OutputFile::WriteLine(std::string_view text) {
    WriteText(text);
    WriteText("\r\n");
}

Outcome OutputFile::Close() {
    if (fd_ < 0) return Outcome::Failure("the output file is not open");
    // Must run while fd_ is still set, and before error_ is read, as this last write can fail too.
    Flush();
    int error = error_;
    fd_ = -1;
    error_ = 0;
    if (!ownsTarget_) {
        return error == 0 ? Outcome::Success() : ErrnoFailure(error);
    }
    if (error != 0) {
        atomic_.Abort();
        return ErrnoFailure(error);
    }
    return atomic_.Commit();
}

void OutputFile::Abandon() {
    if (ownsTarget_) atomic_.Abort();
    fd_ = -1;
    used_ = 0;
    error_ = 0;
    ownsTarget_ = false;
}

}  // namespace glyphcast
