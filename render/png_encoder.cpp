// The PNG writer: signature, IHDR, the image data in IDAT chunks and IEND, nothing else.
// Every row is stored with filter type 0 (none) as red, green, blue, top row first, and the
// rows go through one zlib stream that several cores compress block by block.
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <new>
#include <vector>

#include "base/atomic_file.h"
#include "render/encode_progress.h"
#include "render/encoders.h"

namespace glyphcast {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// The compressed stream is cut into IDAT chunks of about this size.
constexpr size_t kIdatBytes = size_t{1} << 18;

void PutBe32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// Writes one chunk: length, type, data, and the CRC over type and data.
Outcome WriteChunk(std::FILE* file, const char (&type)[5], const uint8_t* data, size_t size) {
    std::array<uint8_t, 8> head{};
    PutBe32(head.data(), static_cast<uint32_t>(size));
    for (int i = 0; i < 4; ++i) head[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(type[i]);
    uLong crc = crc32_z(0, head.data() + 4, 4);
    if (size > 0) crc = crc32_z(crc, data, size);
    std::array<uint8_t, 4> tail{};
    PutBe32(tail.data(), static_cast<uint32_t>(crc));
    errno = 0;
    const bool ok = std::fwrite(head.data(), 1, head.size(), file) == head.size() &&
                    (size == 0 || std::fwrite(data, 1, size, file) == size) &&
                    std::fwrite(tail.data(), 1, tail.size(), file) == tail.size();
    if (!ok) return ErrnoFailure(errno != 0 ? errno : EIO);
    return Outcome::Success();
}

// Gathers the zlib stream's pieces into IDAT chunks of at least kIdatBytes (but the last).
class IdatWriter {
  public:
    explicit IdatWriter(std::FILE* file) : file_(file) {}

    Outcome Append(const uint8_t* data, size_t size) {
        try {
            pending_.insert(pending_.end(), data, data + size);
        } catch (const std::bad_alloc&) {
            return Outcome::Failure("out of memory");
        }
        if (pending_.size() < kIdatBytes) return Outcome::Success();
        return Flush();
    }

    Outcome Flush() {
        if (pending_.empty()) return Outcome::Success();
        Outcome written = WriteChunk(file_, "IDAT", pending_.data(), pending_.size());
        pending_.clear();
        return written;
    }

  private:
    std::FILE* file_;
    std::vector<uint8_t> pending_;
};

}  // namespace

Outcome WritePng(const std::string& path, const RowBuffer& rows, RunHost* host,
                 const DeflateSettings& settings) {
    const int32_t width = rows.width();
    const int32_t height = rows.height();
    if (width <= 0 || height <= 0) return Outcome::Failure("there is no picture to save");
    EncodeProgress progress(host, height);

    AtomicFile file;
    Outcome result = file.Open(path);
    if (!result) return result;
    std::FILE* stream = file.Stream();
    if (stream == nullptr) return ErrnoFailure(errno);

    if (std::fwrite(kSignature, 1, sizeof kSignature, stream) != sizeof kSignature) {
        return ErrnoFailure(errno != 0 ? errno : EIO);
    }
    // Width, height, 8 bits per channel, colour type 2 (RGB), deflate, filter method 0, no
    // interlacing.
    std::array<uint8_t, 13> header{};
    PutBe32(header.data(), static_cast<uint32_t>(width));
    PutBe32(header.data() + 4, static_cast<uint32_t>(height));
    header[8] = 8;
    header[9] = 2;
    result = WriteChunk(stream, "IHDR", header.data(), header.size());
    if (!result) return result;

    // Each row: the filter type byte 0, then red, green, blue per pixel.
    const size_t rowBytes = 1 + 3 * static_cast<size_t>(width);
    const RowMaker makeRows = [&rows, rowBytes](int32_t first, int32_t count, uint8_t* out) {
        for (int32_t r = 0; r < count; ++r) {
            out[0] = 0;
            rows.CopyRowRgbTopDown(first + r, out + 1);
            out += rowBytes;
        }
    };
    IdatWriter idat(stream);
    result = DeflateRowsInBlocks(
        height, rowBytes, makeRows,
        [&idat](const uint8_t* data, size_t size) { return idat.Append(data, size); },
        [&progress](int32_t done) { progress.Rows(done); }, settings);
    if (result) result = idat.Flush();
    if (result) result = WriteChunk(stream, "IEND", nullptr, 0);
    if (!result) return result;
    // A run stopped while its picture was encoded keeps the file it would have replaced.
    if (progress.Stopped()) return Outcome::Failure(kRunStopped);
    return file.Commit();
}

Outcome PngEncoder(const std::string& path, const RowBuffer& rows, int32_t /*width*/,
                   int32_t /*height*/, int32_t /*stride*/, int32_t /*quality*/, RunHost* host) {
    return WritePng(path, rows, host, DeflateSettings{});
}

}  // namespace glyphcast
