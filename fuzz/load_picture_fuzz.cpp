// Feeds arbitrary bytes to the whole loader: the bitmap reader and every registered decoder,
// once whole and once rescaled while decoding. The rescaled load must give exactly what
// rescaling the whole picture gives, and the rows read out of the same bytes as a file at the
// picture's own size (streamed as they are decoded where the loader can) the colours of the
// whole picture; a difference stops the run as a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "fuzz/fuzz_target.h"

#include "image/picture.h"
#include "image/picture_buffer.h"
#include "image/picture_load.h"

namespace {

// The input as a file for the loaders that read files: one file in memory per process,
// rewritten for each input, named through /proc. Empty when none can be had.
std::string InputAsFile(const uint8_t* data, size_t size) {
    static const int fd = ::memfd_create("glyphcast-fuzz-input", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, 0) != 0) return {};
    for (size_t done = 0; done < size;) {
        const ssize_t written = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (written <= 0) return {};
        done += static_cast<size_t>(written);
    }
    return "/proc/self/fd/" + std::to_string(fd);
}

// Compares the rows a load reads out with a picture's as they come, holding none of them.
class RowsLike final : public glyphcast::PictureRowReader {
  public:
    explicit RowsLike(const glyphcast::Raster& expected) : expected_(expected) {}
    glyphcast::Outcome Start(int columns, int lines) override {
        ++starts;
        if (columns != expected_.width || lines != expected_.height) differ = true;
        return glyphcast::Outcome::Success();
    }
    void Row(const glyphcast::Colour* row) override {
        if (differ || rows >= expected_.height) {
            differ = true;
            return;
        }
        const glyphcast::Colour* want = expected_.Row(rows++);
        for (int x = 0; x < expected_.width; ++x) {
            if (((row[x] ^ want[x]) & 0x00FFFFFFu) != 0) differ = true;
        }
    }
    int starts = 0;
    int rows = 0;
    bool differ = false;

  private:
    const glyphcast::Raster& expected_;
};

// Aborts when the rows read out of the file at its own size are not the whole picture's.
void CheckRowsReadOut(const uint8_t* data, size_t size, const glyphcast::Picture& whole) {
    using namespace glyphcast;
    const std::string path = InputAsFile(data, size);
    if (path.empty()) return;
    const Raster expected = whole.View();
    RowsLike rows(expected);
    LoadDamage damage;
    const Outcome read = ReadPictureRows(
        path, [](PictureSize own) { return own; }, RescaleFidelity::kExact, rows, damage);
    // Only pictures had both ways are compared.
    if (!read) return;
    if (rows.starts != 1 || rows.differ || rows.rows != expected.height) std::abort();
    if (damage.found != whole.damage.found || damage.good_rows != whole.damage.good_rows) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace glyphcast;
    SetPictureMemoryLimit(256u << 20);
    Result<Picture> whole = LoadPictureFromMemory(data, size);
    if (!whole) return 0;
    CheckRowsReadOut(data, size, *whole);
    // A target size that depends on the input: smaller or larger, in either direction.
    const PictureSize own{whole->width(), whole->height()};
    const int percent = 1 + static_cast<int>(size % 150);
    const PictureSize wanted{std::max(1, own.width * percent / 100),
                             std::max(1, own.height * (151 - percent) / 100)};
    const Result<Picture> expected =
        wanted == own ? std::move(whole) : ResizePicture(*whole, wanted.width, wanted.height);
    const Result<Picture> got =
        LoadPictureResizedFromMemory(data, size, [wanted](PictureSize) { return wanted; });
    if (expected && !got) std::abort();
    if (expected && got) {
        const Raster a = expected->View();
        const Raster b = got->View();
        const size_t count = static_cast<size_t>(a.width) * static_cast<size_t>(a.height);
        if (a.width != b.width || a.height != b.height ||
            std::memcmp(a.pixels, b.pixels, count * sizeof(Colour)) != 0) {
            std::abort();
        }
    }
    return 0;
}
