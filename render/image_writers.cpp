#include "render/image_writers.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <new>
#include <vector>

#include "base/atomic_file.h"
#include "render/encode_progress.h"
#include "render/encoders.h"

namespace glyphcast {
namespace {

std::vector<EncoderEntry>& EncoderTable() {
    static std::vector<EncoderEntry> table;
    return table;
}

void PutLe16(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void PutLe32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Writes all of data, going on after short writes; false with errno set on a real failure.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Rows are gathered into blocks of about this many bytes before each write, so that a large
// picture neither needs a full copy nor one system call per row.
constexpr size_t kBmpBlockBytes = 1 << 20;

}  // namespace

Outcome BmpWriter(const std::string& path, const RowBuffer& rows, int32_t width, int32_t height,
                  int32_t stride, int32_t /*quality*/, RunHost* host) {
    EncodeProgress progress(host, height);
    const uint64_t pixelBytes = static_cast<uint64_t>(stride) * static_cast<uint64_t>(height);
    // The file header stores sizes in 32 bits; a picture of at most 32767 pixels a side fits.
    if (54 + pixelBytes > UINT32_MAX) return Outcome::Failure("the picture is too large for BMP");

    // The 14-byte file header followed by the 40-byte information header.
    std::array<uint8_t, 54> header{};
    header[0] = 'B';
    header[1] = 'M';
    PutLe32(&header[2], static_cast<uint32_t>(54 + pixelBytes));
    PutLe32(&header[10], 54);
    PutLe32(&header[14], 40);
    PutLe32(&header[18], static_cast<uint32_t>(width));
    PutLe32(&header[22], static_cast<uint32_t>(height));
    PutLe16(&header[26], 1);
    PutLe16(&header[28], 24);
    PutLe32(&header[34], static_cast<uint32_t>(pixelBytes));

    AtomicFile file;
    Outcome opened = file.Open(path);
    if (!opened) return opened;
    if (!WriteAll(file.fd(), header.data(), header.size())) {
        return ErrnoFailure(errno);
    }

    const size_t rowBytes = static_cast<size_t>(stride);
    const size_t rowsPerBlock = rowBytes == 0 ? 1 : std::max<size_t>(1, kBmpBlockBytes / rowBytes);
    std::vector<uint8_t> block;
    try {
        block.resize(rowsPerBlock * rowBytes);
    } catch (const std::bad_alloc&) {
        return Outcome::Failure("out of memory");
    }
    int32_t index = 0;
    while (index < height) {
        size_t filled = 0;
        while (index < height && filled < rowsPerBlock) {
            rows.CopyRow(index, block.data() + filled * rowBytes);
            ++index;
            ++filled;
        }
        if (!WriteAll(file.fd(), block.data(), filled * rowBytes)) {
            return ErrnoFailure(errno);
        }
        progress.Rows(index);
    }
    // A run stopped while its picture was encoded keeps the file it would have replaced.
    if (progress.Stopped()) return Outcome::Failure(kRunStopped);
    return file.Commit();
}

void RegisterEncoders() {
    std::vector<EncoderEntry>& table = EncoderTable();
    if (!table.empty()) return;
    table.push_back({kJpegEncoder, &JpegEncoder});
    table.push_back({kPngEncoder, &PngEncoder});
}

EncodeFunction FindEncoder(EncoderId id) {
    for (const EncoderEntry& entry : EncoderTable()) {
        if (entry.id == id) return entry.encode;
    }
    return nullptr;
}

Outcome SavePictureFile(const Raster& picture, const std::string& path, EncoderId encoder,
                        int32_t quality, RunHost* host) {
    if (path.empty()) return Outcome::Failure("no file name given");
    if (picture.pixels == nullptr || picture.width <= 0 || picture.height <= 0) {
        return Outcome::Failure("there is no picture to save");
    }
    // Look the encoder up before anything is opened, so that an unknown code touches no file.
    EncodeFunction encode = encoder == kBmpWriter ? &BmpWriter : FindEncoder(encoder);
    if (encode == nullptr) return Outcome::Failure("no encoder for this picture format");
    RowBuffer rows(picture);
    return encode(path, rows, rows.width(), rows.height(), rows.stride(), quality, host);
}

}  // namespace glyphcast
