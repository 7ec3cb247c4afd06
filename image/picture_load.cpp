#include "image/picture_load.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <span>
#include <vector>

#include "image/area_resample.h"
#include "image/bmp_reader.h"
#include "image/decoder.h"
#include "image/orient.h"
#include "image/picture_buffer.h"
#include "image/rescaled_load.h"
#include "image/transparency.h"

namespace glyphcast {

namespace {

// A picture file opened for reading. Anything but a regular file (a pipe, a device) is
// refused before a byte is read: reading /dev/zero would never end, and opening a pipe
// without O_NONBLOCK would wait for a writer.
class InputFile {
  public:
    InputFile() = default;
    ~InputFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    Outcome Open(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd_ < 0) return Outcome::Failure(FileErrorReason(errno));
        struct stat info {};
        if (::fstat(fd_, &info) != 0) return Outcome::Failure(FileErrorReason(errno));
        if (S_ISDIR(info.st_mode)) return Outcome::Failure("it is a folder");
        if (!S_ISREG(info.st_mode)) return Outcome::Failure("not a regular file");
        if (static_cast<uint64_t>(info.st_size) > PictureFileLimit()) {
            return Outcome::Failure("more than " + std::to_string(PictureFileLimit() >> 20) +
                                    " MiB, more than any picture within the pixel budget needs" +
                                    kRaisePixelBudgetHint);
        }
        size_ = static_cast<size_t>(info.st_size);
        return Outcome::Success();
    }
    int fd() const { return fd_; }
    uint64_t size() const { return size_; }

    // The first bytes of the file, at most out.size(); how many there were, or -1 (errno set).
    ssize_t ReadHead(std::span<uint8_t> out) const { return ReadFrom(0, out.data(), out.size()); }

  private:
    // Reads up to `count` bytes from `offset` on, stopping early only at the end of the file;
    // how many were read, or -1 (errno set).
    ssize_t ReadFrom(size_t offset, uint8_t* out, size_t count) const {
        size_t filled = 0;
        while (filled < count) {
            const ssize_t got =
                ::pread(fd_, out + filled, count - filled, static_cast<off_t>(offset + filled));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return -1;
            if (got == 0) break;
            filled += static_cast<size_t>(got);
        }
        return static_cast<ssize_t>(filled);
    }

    int fd_ = -1;
    size_t size_ = 0;
};

// Finds the decoder for a file and checks the size its headers declare, before anything is
// decoded or set aside for the pixels.
Outcome ProbeBytes(Bytes file, ProbedFile& probed) {
    if (file.empty()) return Outcome::Failure("the file is empty");
    // A file starting "BM" is a Windows bitmap or nothing: no other decoder is asked.
    if (file.size() >= 2 && file[0] == 'B' && file[1] == 'M') {
        std::unique_ptr<BitmapDecoder> bitmap = MakeBitmapDecoder();
        if (bitmap->Probe(file) == ProbeResult::kNotThisFormat) {
            return Outcome::Failure(bitmap->Refusal());
        }
        probed.depth = bitmap->PictureDepth();
        probed.decoder = std::move(bitmap);
    } else {
        std::string refusal;
        for (const DecoderEntry& entry : RegisteredDecoders()) {
            std::unique_ptr<ImageDecoder> decoder = entry.make();
            const ProbeResult probe = decoder->Probe(file);
            if (probe == ProbeResult::kNotThisFormat) {
                if (refusal.empty()) refusal = decoder->Refusal();
                continue;
            }
            probed.depth = probe == ProbeResult::kColour32 ? 32 : 24;
            probed.decoder = std::move(decoder);
            probed.open = [file, make = entry.make](DecodeRequest request) {
                OpenedDecoder opened{nullptr, make()};
                if (!PrepareDecoder(*opened.decoder, request) ||
                    opened.decoder->Probe(file) == ProbeResult::kNotThisFormat) {
                    opened.decoder.reset();
                }
                return opened;
            };
            break;
        }
        if (!probed.decoder) {
            return Outcome::Failure(refusal.empty() ? "not a picture in a supported format"
                                                    : refusal);
        }
    }
    return CheckPictureSize(probed.decoder->Width(), probed.decoder->Height());
}

// Whether a picture of size `own` is to be rescaled to `wanted` while it loads.
bool Rescales(PictureSize own, PictureSize wanted) {
    return wanted != own && wanted.width >= 1 && wanted.height >= 1 && wanted.width <= kMaxSide &&
           wanted.height <= kMaxSide;
}

// The size a decoder's picture has once it is turned to be seen upright.
PictureSize UprightSize(const ImageDecoder& decoder) {
    // Both sides were checked against kMaxSide.
    const auto width = static_cast<int>(decoder.Width());
    const auto height = static_cast<int>(decoder.Height());
    if (OrientationSwapsSides(decoder.Orientation())) return PictureSize{height, width};
    return PictureSize{width, height};
}

// The whole picture, decoded, its transparency settled and turned upright.
Outcome DecodeWhole(ImageDecoder& decoder, PictureBuffer& picture, LoadDamage& damage) {
    if (Outcome size = AllocatePicture(decoder.Width(), decoder.Height(), picture); !size) {
        return size;
    }
    decoder.Decode(picture.View());
    damage = decoder.Damage();
    SettleTransparency(decoder.Alpha(), LoadBackground(), picture.pixels.get(),
                       static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height));
    // A picture is kept the way it is seen, so that the preview, the size label and every
    // conversion agree on its shape.
    return OrientPicture(decoder.Orientation(), picture);
}

// Decodes a probed file at the size `rule` asks for (if any).
Result<Picture> LoadProbed(ProbedFile& probed, const SizeRule* rule, RescaleFidelity fidelity) {
    ImageDecoder& decoder = *probed.decoder;
    const PictureSize own = UprightSize(decoder);
    const PictureSize wanted = rule != nullptr ? (*rule)(own) : own;
    PictureBuffer picture;
    LoadDamage damage;
    if (!Rescales(own, wanted)) {
        if (Outcome whole = DecodeWhole(decoder, picture, damage); !whole) return whole;
    } else {
        // The picture is rescaled as stored and turned afterwards, so that only the small
        // picture is ever turned. Area averaging treats both axes alike and each in either
        // direction the same, so it commutes with turns and mirrors: the result equals the
        // whole picture turned, then rescaled, bit for bit.
        const int orientation = decoder.Orientation();
        const PictureSize stored =
            OrientationSwapsSides(orientation) ? PictureSize{wanted.height, wanted.width} : wanted;
        if (Outcome size = AllocatePicture(stored.width, stored.height, picture); !size) {
            return size;
        }
        if (Outcome decoded = DecodeRescaled(probed, fidelity, picture.View(), damage); !decoded) {
            return decoded;
        }
        if (Outcome turned = OrientPicture(orientation, picture); !turned) return turned;
    }
    return Picture{std::move(picture), probed.depth, false, damage};
}

Result<Picture> LoadFromBytes(Bytes file, const SizeRule* rule, RescaleFidelity fidelity) {
    ProbedFile probed;
    if (Outcome probe = ProbeBytes(file, probed); !probe) return probe;
    return LoadProbed(probed, rule, fidelity);
}

// The decoder that reads a file starting with `head` as a stream, if its format has one:
// the file is then probed by it alone, as the registry would (no two of these signatures can
// start the same file, and none can start a file the registry gives to a decoder asked
// earlier: Targa's probe wants an image type of at most 11 as the third byte).
std::unique_ptr<ImageDecoder> StreamingDecoderFor(Bytes head) {
    static constexpr uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (head.size() >= 2 && head[0] == 0xFF && head[1] == 0xD8) return MakeJpegDecoder();
    if (head.size() >= sizeof kPngSignature &&
        std::memcmp(head.data(), kPngSignature, sizeof kPngSignature) == 0) {
        return MakePngDecoder();
    }
    if (head.size() >= 6 && (std::memcmp(head.data(), "GIF87a", 6) == 0 ||
                             std::memcmp(head.data(), "GIF89a", 6) == 0)) {
        return MakeGifDecoder();
    }
    if (head.size() >= 12 && std::memcmp(head.data(), "RIFF", 4) == 0 &&
        std::memcmp(head.data() + 8, "WEBP", 4) == 0) {
        return MakeWebpDecoder();
    }
    return nullptr;
}

// Another streaming decoder of the open file, reading it independently from its start.
DecoderOpener StreamOpener(int fd, Bytes head) {
    return [fd, signature = std::vector<uint8_t>(head.begin(), head.end())](DecodeRequest request) {
        OpenedDecoder opened{std::make_unique<FileStream>(fd), StreamingDecoderFor(signature)};
        if (opened.decoder &&
            (!PrepareDecoder(*opened.decoder, request) ||
             opened.decoder->ProbeStream(*opened.stream) == ProbeResult::kNotThisFormat)) {
            opened.decoder.reset();
        }
        return opened;
    };
}

using DecoderMaker = std::unique_ptr<ImageDecoder> (*)();

// A decoder of the open file that reads it in place, probed on its own; null when it refuses.
std::unique_ptr<ImageDecoder> InPlaceDecoderFor(DecoderMaker make, int fd, uint64_t size,
                                                DecodeRequest request,
                                                ProbeResult* result = nullptr) {
    std::unique_ptr<ImageDecoder> decoder = make();
    const ProbeResult probe = PrepareDecoder(*decoder, request) ? decoder->ProbeFile(fd, size)
                                                                : ProbeResult::kNotThisFormat;
    if (result != nullptr) *result = probe;
    if (probe == ProbeResult::kNotThisFormat) return nullptr;
    return decoder;
}

// What reading a file has to do with it once it is open and probed.
using ProbedAction = std::function<Outcome(ProbedFile&)>;

// Opens and probes a file, then hands it to `action`. Its first bytes say which decoder can
// take it: a JPEG, PNG, GIF or WebP file is read as a stream while it is decoded, a bitmap,
// TIFF or Targa file in place; no file is ever read whole, and a file whose first bytes no
// decoder takes is refused without reading further.
Outcome WithProbedFile(const std::string& path, const ProbedAction& action) {
    InputFile file;
    if (Outcome open = file.Open(path); !open) return open;
    uint8_t head[16];
    const ssize_t head_size = file.ReadHead(head);
    if (head_size < 0) return Outcome::Failure(FileErrorReason(errno));
    if (head_size == 0) return Outcome::Failure("the file is empty");
    const Bytes head_bytes(head, static_cast<size_t>(head_size));
    if (std::unique_ptr<ImageDecoder> decoder = StreamingDecoderFor(head_bytes)) {
        FileStream stream(file.fd());
        const ProbeResult probe = decoder->ProbeStream(stream);
        // A read that failed part way is reported, not taken for the end of the file.
        if (stream.Error() != 0) return Outcome::Failure(FileErrorReason(stream.Error()));
        if (probe == ProbeResult::kNotThisFormat) {
            return Outcome::Failure(decoder->Refusal().empty()
                                        ? std::string("not a picture in a supported format")
                                        : decoder->Refusal());
        }
        ProbedFile probed{std::move(decoder), probe == ProbeResult::kColour32 ? 32 : 24,
                          StreamOpener(file.fd(), head_bytes)};
        if (Outcome size = CheckPictureSize(probed.decoder->Width(), probed.decoder->Height());
            !size) {
            return size;
        }
        Outcome done = action(probed);
        if (stream.Error() != 0) return Outcome::Failure(FileErrorReason(stream.Error()));
        return done;
    }
    // A file starting "BM" is a Windows bitmap or nothing (as in ProbeBytes), read in place.
    if (head_size >= 2 && head[0] == 'B' && head[1] == 'M') {
        std::unique_ptr<BitmapDecoder> bitmap = MakeBitmapDecoder();
        if (bitmap->ProbeFile(file.fd(), file.size()) == ProbeResult::kNotThisFormat) {
            return Outcome::Failure(bitmap->Refusal());
        }
        const int depth = bitmap->PictureDepth();
        ProbedFile probed{std::move(bitmap), depth, nullptr};
        return action(probed);
    }
    // TIFF and Targa are read in place. No other format shares TIFF's signature. Targa has
    // none, but a file whose third byte makes it a Targa image type cannot be taken by any
    // decoder the registry asks before it (their signatures put other bytes there), so its
    // probe here answers as the registry would.
    for (const DecoderMaker make : {&MakeTiffDecoder, &MakeTargaDecoder}) {
        ProbeResult in_place = ProbeResult::kNotThisFormat;
        std::unique_ptr<ImageDecoder> decoder = make();
        if (PrepareDecoder(*decoder, DecodeRequest{})) {
            in_place = decoder->ProbeFile(file.fd(), file.size());
        }
        if (in_place == ProbeResult::kNotThisFormat) {
            if (!decoder->Refusal().empty()) return Outcome::Failure(decoder->Refusal());
            continue;
        }
        const int fd = file.fd();
        const uint64_t size = file.size();
        const int depth = in_place == ProbeResult::kColour32 ? 32 : 24;
        ProbedFile probed{
            std::move(decoder), depth, [make, fd, size](DecodeRequest request) {
                return OpenedDecoder{nullptr, InPlaceDecoderFor(make, fd, size, request)};
            }};
        if (Outcome checked = CheckPictureSize(probed.decoder->Width(), probed.decoder->Height());
            !checked) {
            return checked;
        }
        return action(probed);
    }
    return Outcome::Failure("not a picture in a supported format");
}

Result<Picture> LoadFromFile(const std::string& path, const SizeRule* rule,
                             RescaleFidelity fidelity) {
    Picture loaded;
    Outcome outcome =
        WithProbedFile(path, [rule, fidelity, &loaded](ProbedFile& probed) -> Outcome {
            Result<Picture> picture = LoadProbed(probed, rule, fidelity);
            if (picture) loaded = std::move(*picture);
            return picture.outcome();
        });
    if (!outcome) return outcome;
    return loaded;
}

// Passes rows handed out top down on to a reader in order, a black row for each the decoder
// skipped (the rows Decode leaves black), and black rows to the end when it stops early.
class InOrderRows final : public RowSink {
  public:
    InOrderRows(int width, int height, PictureRowReader& reader)
        : height_(height), reader_(reader), black_(static_cast<size_t>(width), 0) {}

    void PutRow(int y, const Colour* pixels) override {
        if (y < next_ || y >= height_) return;
        BlackUpTo(y);
        reader_.Row(pixels);
        next_ = y + 1;
    }
    void Finish() { BlackUpTo(height_); }

  private:
    void BlackUpTo(int y) {
        for (; next_ < y; ++next_) reader_.Row(black_.data());
    }

    int height_;
    PictureRowReader& reader_;
    std::vector<Colour> black_;
    int next_ = 0;
};

Outcome ReadProbedRows(ProbedFile& probed, const SizeRule& rule, RescaleFidelity fidelity,
                       PictureRowReader& reader, LoadDamage& damage) {
    ImageDecoder& decoder = *probed.decoder;
    const PictureSize own = UprightSize(decoder);
    if (Rescales(own, rule(own)) || decoder.Orientation() != kOrientationUpright ||
        decoder.StreamOrder() != RowOrder::kTopDown) {
        Result<Picture> picture = LoadProbed(probed, &rule, fidelity);
        if (!picture) return picture.outcome();
        damage = picture->damage;
        const Raster rows = picture->View();
        if (Outcome started = reader.Start(rows.width, rows.height); !started) return started;
        for (int y = 0; y < rows.height; ++y) reader.Row(rows.Row(y));
        return Outcome::Success();
    }
    if (Outcome started = reader.Start(own.width, own.height); !started) return started;
    InOrderRows ordered(own.width, own.height, reader);
    SettlingSink settling(decoder.Alpha(), own.width, ordered);
    if (Outcome decoded = decoder.DecodeRows(settling); !decoded) return decoded;
    ordered.Finish();
    damage = decoder.Damage();
    return Outcome::Success();
}

}  // namespace

Result<Picture> LoadPicture(const std::string& path) {
    return LoadFromFile(path, nullptr, RescaleFidelity::kExact);
}

Result<Picture> LoadPictureFromMemory(const uint8_t* data, size_t size) {
    return LoadFromBytes(Bytes(data, size), nullptr, RescaleFidelity::kExact);
}

Result<Picture> LoadPictureResized(const std::string& path, const SizeRule& rule,
                                   RescaleFidelity fidelity) {
    return LoadFromFile(path, &rule, fidelity);
}

Result<Picture> LoadPictureResizedFromMemory(const uint8_t* data, size_t size, const SizeRule& rule,
                                             RescaleFidelity fidelity) {
    return LoadFromBytes(Bytes(data, size), &rule, fidelity);
}

Outcome ReadPictureRows(const std::string& path, const SizeRule& rule, RescaleFidelity fidelity,
                        PictureRowReader& reader, LoadDamage& damage) {
    damage = LoadDamage{};
    return WithProbedFile(path, [&](ProbedFile& probed) {
        return ReadProbedRows(probed, rule, fidelity, reader, damage);
    });
}

namespace {

// The last probe's answer with what identified the file when it was asked. The window's size
// label asks on every keystroke about the same file, and a progressive JPEG's probe reads and
// decodes all its data; an unchanged file (same inode, size and times) and an unchanged pixel
// budget give the same answer.
struct ProbeMemo {
    bool valid = false;
    std::string path;
    struct stat file {};
    uint64_t budget = 0;
    Outcome outcome;
    PictureSize size;

    bool Matches(const std::string& p, const struct stat& f) const {
        return valid && p == path && f.st_dev == file.st_dev && f.st_ino == file.st_ino &&
               f.st_size == file.st_size && f.st_mtim.tv_sec == file.st_mtim.tv_sec &&
               f.st_mtim.tv_nsec == file.st_mtim.tv_nsec &&
               f.st_ctim.tv_sec == file.st_ctim.tv_sec &&
               f.st_ctim.tv_nsec == file.st_ctim.tv_nsec && budget == PixelBudget();
    }
};

ProbeMemo g_probe_memo;
std::mutex g_probe_memo_lock;  // conversions may run side by side in one process

}  // namespace

Outcome ProbePictureFile(const std::string& path, PictureSize& size) {
    size = PictureSize{};
    struct stat file {};
    const bool known = ::stat(path.c_str(), &file) == 0 && S_ISREG(file.st_mode);
    {
        const std::lock_guard<std::mutex> lock(g_probe_memo_lock);
        if (known && g_probe_memo.Matches(path, file)) {
            size = g_probe_memo.size;
            return g_probe_memo.outcome;
        }
    }
    Outcome outcome = WithProbedFile(path, [&size](ProbedFile& probed) {
        size = UprightSize(*probed.decoder);
        return Outcome::Success();
    });
    const std::lock_guard<std::mutex> lock(g_probe_memo_lock);
    g_probe_memo = ProbeMemo{known, path, file, PixelBudget(), outcome, size};
    return outcome;
}

}  // namespace glyphcast
