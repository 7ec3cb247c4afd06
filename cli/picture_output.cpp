#include "cli/picture_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "base/atomic_file.h"
#include "base/temporary_files.h"
#include "cli/cli_messages.h"
#include "convert/ascii_document.h"
#include "image/picture_load.h"

namespace glyphcast {
namespace {

// Copies a finished file into an open descriptor (standard output, a device or a pipe).
Outcome CopyFileTo(const std::string& path, int out) {
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) return ErrnoFailure(errno);
    std::vector<char> buffer(1 << 16);
    Outcome result = Outcome::Success();
    while (result) {
        ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            result = ErrnoFailure(errno);
            break;
        }
        if (got == 0) break;
        const char* data = buffer.data();
        auto left = static_cast<size_t>(got);
        while (left > 0) {
            ssize_t put = ::write(out, data, left);
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) {
                result = ErrnoFailure(errno);
                break;
            }
            data += put;
            left -= static_cast<size_t>(put);
        }
    }
    ::close(in);
    return result;
}

// Saves RenderImage through a temporary file and copies it into the descriptor.
Outcome SaveThroughTemporary(const Raster& picture, EncoderId encoder, int32_t quality, int out,
                             RunHost& host) {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string pattern = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/glyphcast-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    std::string temporary;
    {
        // Listed for removal by a signal handler; no signal may come between the two.
        TerminationBlock block;
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) return ErrnoFailure(errno, "no temporary file: ");
        ::close(fd);
        temporary = name.data();
        ListTemporaryFile(temporary);
    }
    Outcome saved = SavePictureFile(picture, temporary, encoder, quality, &host);
    if (saved) saved = CopyFileTo(temporary, out);
    ::unlink(temporary.c_str());
    UnlistTemporaryFile(temporary);
    return saved;
}

}  // namespace

Outcome SavePicture(const Raster& picture, const std::string& output, EncoderId encoder,
                    int32_t quality, RunHost& host) {
    if (output == "-") return SaveThroughTemporary(picture, encoder, quality, STDOUT_FILENO, host);
    if (IsDeviceOrPipe(output)) {
        // Renaming a finished file over a device or pipe would replace it; write into it.
        DeviceOutput device;
        Outcome opened = device.Open(output);
        if (!opened) return opened;
        if (::isatty(device.fd())) return Outcome::Failure(kNoTerminal);
        return SaveThroughTemporary(picture, encoder, quality, device.fd(), host);
    }
    return SavePictureFile(picture, output, encoder, quality, &host);
}

}  // namespace glyphcast
