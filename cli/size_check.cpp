#include "cli/size_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "convert/grid_size.h"
#include "image/decoder.h"
#include "image/exif_orientation.h"
#include "image/slots.h"

namespace glyphcast {
namespace {

struct PictureSize {
    int64_t width = 0;
    int64_t height = 0;
};

// Reads a whole regular file; false for anything else, which the run itself reports.
bool ReadRegularFile(const std::string& path, std::vector<uint8_t>& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (ok) {
        bytes.resize(static_cast<size_t>(info.st_size));
        size_t filled = 0;
        while (filled < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            filled += static_cast<size_t>(got);
        }
        bytes.resize(filled);
    }
    ::close(fd);
    return ok;
}

// The size the loader gives the picture, for a regular file (a pipe can be read only once,
// and the run needs it). Formats with a decoder are asked through its probe, which reads the
// header without decoding, so that the size check does not decode a large photo twice; a
// bitmap (a plain copy to load) and anything the probes refuse are loaded.
std::optional<PictureSize> LoadedSize(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!ReadRegularFile(path, bytes)) return std::nullopt;
    const bool bitmap = bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
    if (!bitmap) {
        for (const DecoderEntry& entry : RegisteredDecoders()) {
            std::unique_ptr<ImageDecoder> decoder = entry.make();
            if (decoder->Probe(Bytes(bytes.data(), bytes.size())) != ProbeResult::kNotThisFormat) {
                // The loader turns the picture upright; a quarter turn swaps its sides.
                if (OrientationSwapsSides(decoder->Orientation())) {
                    return PictureSize{decoder->Height(), decoder->Width()};
                }
                return PictureSize{decoder->Width(), decoder->Height()};
            }
        }
    }
    if (!LoadSlot(kWorkImage, path)) return std::nullopt;  // the run itself reports why
    PictureSize size{SlotWidth(kWorkImage), SlotHeight(kWorkImage)};
    FreeSlot(kWorkImage);
    return size;
}

}  // namespace

std::optional<PredictedSize> OversizePrediction(const CliSettings& settings,
                                                const SampleSettings& sampling) {
    if (sampling.characters) {
        // A grid in characters has a known size: the picture is exactly what it will be.
        const std::optional<PictureSize> size = LoadedSize(settings.picture);
        if (!size || size->width > kMaxSide || size->height > kMaxSide) return std::nullopt;
        const GridSize grid =
            CharacterGridSize(static_cast<int32_t>(size->width), static_cast<int32_t>(size->height),
                              *sampling.characters);
        PredictedSize predicted;
        const int64_t width = int64_t{grid.columns - 1} * settings.pitchX + 11;
        const int64_t height = int64_t{grid.rows - 1} * settings.pitchY + 14;
        predicted.width = static_cast<int32_t>(width);
        predicted.height = static_cast<int32_t>(height);
        if (width <= kOutputSizeLimit && height <= kOutputSizeLimit) return std::nullopt;
        predicted.overLimit = true;
        return predicted;
    }
    // With a percentage of 1 or less, or both pitches 0, every predicted side is 0.
    if (settings.sizePercent <= 1 || (settings.pitchX == 0 && settings.pitchY == 0)) {
        return std::nullopt;
    }
    const std::optional<PictureSize> size = LoadedSize(settings.picture);
    // A picture beyond the slot limit is refused by the loader, with its own reason.
    if (!size || size->width > kMaxSide || size->height > kMaxSide) return std::nullopt;
    const PredictedSize predicted =
        PredictOutputSize(static_cast<int32_t>(size->width), static_cast<int32_t>(size->height),
                          settings.sizePercent - 1, settings.pitchX, settings.pitchY);
    if (!predicted.overLimit) return std::nullopt;
    return predicted;
}

}  // namespace glyphcast
