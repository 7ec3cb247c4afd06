#include "image/slots.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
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

// The depth the slot records for pictures in the screen's format. Our screen format is the
// 32-bit raster every slot uses.
constexpr int kScreenDepth = 32;

struct ImageSlot {
    PixelMemory picture;
    int width = 0;
    int height = 0;
    int depth = 0;
    bool screen_format = false;
};

ImageSlot g_slots[kSlotCount];
int g_target = -1;  // the slot open as the raster target, or -1
std::string g_last_load_error;
LoadDamage g_last_load_damage;

bool ValidSlot(int slot) {
    return slot >= 0 && slot < kSlotCount;
}

ImageSlot* PresentSlot(int slot) {
    if (!ValidSlot(slot) || !g_slots[slot].picture) return nullptr;
    return &g_slots[slot];
}

void Store(int slot, PictureBuffer picture, int depth, bool screen_format) {
    ImageSlot& s = g_slots[slot];
    s.picture = std::move(picture.pixels);
    s.width = picture.width;
    s.height = picture.height;
    s.depth = depth;
    s.screen_format = screen_format;
}

Raster TargetPicture() {
    if (g_target < 0) return Raster{};
    return SlotRaster(g_target);
}

// Reads a whole regular file into memory. Anything else (a pipe, a device) is refused
// before a byte is read: reading /dev/zero would never end, and opening a pipe without
// O_NONBLOCK would wait for a writer.
// A file's bytes in pages of their own: nothing is zeroed or copied on the way in, and a
// large file gets huge pages, as large pictures do.
class FileBytes {
  public:
    FileBytes() = default;
    ~FileBytes() {
        if (data_ != nullptr) ::munmap(data_, capacity_);
    }
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    bool Allocate(size_t capacity) {
        capacity_ = std::max<size_t>(capacity, 1);
        void* pages =
            ::mmap(nullptr, capacity_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED) return false;
        data_ = static_cast<uint8_t*>(pages);
        return true;
    }
    uint8_t* data() { return data_; }
    size_t capacity() const { return capacity_; }
    void set_size(size_t size) { size_ = size; }
    Bytes View() const { return Bytes(data_, size_); }

  private:
    uint8_t* data_ = nullptr;
    size_t capacity_ = 0;
    size_t size_ = 0;
};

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

    // Reads the file whole. It may shrink while it is read; what was read is what counts.
    Outcome ReadAll(FileBytes& bytes) const {
        if (!bytes.Allocate(size_)) return Outcome::Failure("out of memory");
        const ssize_t filled = ReadFrom(0, bytes.data(), size_);
        if (filled < 0) return Outcome::Failure(FileErrorReason(errno));
        bytes.set_size(static_cast<size_t>(filled));
        return Outcome::Success();
    }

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
        probed.depth = bitmap->SlotDepth();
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
            probed.open = [file, make = entry.make](int reduction) {
                OpenedDecoder opened{nullptr, make()};
                if (!opened.decoder->ReduceBy(reduction) ||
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

// Decodes a probed file into a slot, at the size `rule` asks for (if any).
Outcome LoadProbed(int slot, ProbedFile& probed, const SizeRule* rule, RescaleFidelity fidelity,
                   LoadDamage& damage) {
    ImageDecoder& decoder = *probed.decoder;
    const PictureSize own = UprightSize(decoder);
    const PictureSize wanted = rule != nullptr ? (*rule)(own) : own;
    PictureBuffer picture;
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
    Store(slot, std::move(picture), probed.depth, false);
    return Outcome::Success();
}

Outcome LoadFromBytes(int slot, Bytes file, const SizeRule* rule, RescaleFidelity fidelity,
                      LoadDamage& damage) {
    ProbedFile probed;
    if (Outcome probe = ProbeBytes(file, probed); !probe) return probe;
    return LoadProbed(slot, probed, rule, fidelity, damage);
}

// The decoder that reads a file starting with `head` as a stream, if its format has one:
// the file is then probed by it alone, as the registry would (JPEG is asked first, and PNG's
// signature cannot start a JPEG file).
std::unique_ptr<ImageDecoder> StreamingDecoderFor(Bytes head) {
    static constexpr uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (head.size() >= 2 && head[0] == 0xFF && head[1] == 0xD8) return MakeJpegDecoder();
    if (head.size() >= sizeof kPngSignature &&
        std::memcmp(head.data(), kPngSignature, sizeof kPngSignature) == 0) {
        return MakePngDecoder();
    }
    return nullptr;
}

// Another streaming decoder of the open file, reading it independently from its start.
DecoderOpener StreamOpener(int fd, Bytes head) {
    return [fd, signature = std::vector<uint8_t>(head.begin(), head.end())](int reduction) {
        OpenedDecoder opened{std::make_unique<FileStream>(fd), StreamingDecoderFor(signature)};
        if (opened.decoder &&
            (!opened.decoder->ReduceBy(reduction) ||
             opened.decoder->ProbeStream(*opened.stream) == ProbeResult::kNotThisFormat)) {
            opened.decoder.reset();
        }
        return opened;
    };
}

// A decoder of the open file that reads it in place (TIFF), probed on its own: no other
// format shares its signature, and one that it refuses is read whole and offered to every
// decoder, as bytes in memory are.
std::unique_ptr<ImageDecoder> InPlaceDecoderFor(int fd, uint64_t size, int reduction,
                                                ProbeResult* result = nullptr) {
    std::unique_ptr<ImageDecoder> decoder = MakeTiffDecoder();
    const ProbeResult probe =
        decoder->ReduceBy(reduction) ? decoder->ProbeFile(fd, size) : ProbeResult::kNotThisFormat;
    if (result != nullptr) *result = probe;
    if (probe == ProbeResult::kNotThisFormat) return nullptr;
    return decoder;
}

// What reading a file has to do with it once it is open and probed.
using ProbedAction = std::function<Outcome(ProbedFile&)>;

// Opens and probes a file, then hands it to `action`. A JPEG or PNG file is read as a stream
// while it is decoded, a bitmap or TIFF file in place; any other, or one of those that its probe
// refuses, is read whole and offered to every decoder, as bytes in memory are.
Outcome WithProbedFile(const std::string& path, const ProbedAction& action) {
    InputFile file;
    if (Outcome open = file.Open(path); !open) return open;
    uint8_t head[8];
    const ssize_t head_size = file.ReadHead(head);
    if (head_size < 0) return Outcome::Failure(FileErrorReason(errno));
    if (std::unique_ptr<ImageDecoder> decoder =
            StreamingDecoderFor(Bytes(head, static_cast<size_t>(head_size)))) {
        FileStream stream(file.fd());
        const ProbeResult probe = decoder->ProbeStream(stream);
        if (probe != ProbeResult::kNotThisFormat && stream.Error() == 0) {
            ProbedFile probed{std::move(decoder), probe == ProbeResult::kColour32 ? 32 : 24,
                              StreamOpener(file.fd(), Bytes(head, static_cast<size_t>(head_size)))};
            if (Outcome size = CheckPictureSize(probed.decoder->Width(), probed.decoder->Height());
                !size) {
                return size;
            }
            Outcome done = action(probed);
            // A read that failed part way is reported, not taken for the end of the file.
            if (stream.Error() != 0) return Outcome::Failure(FileErrorReason(stream.Error()));
            return done;
        }
    }
    // A file starting "BM" is a Windows bitmap or nothing (as in ProbeBytes), read in place.
    if (head_size >= 2 && head[0] == 'B' && head[1] == 'M') {
        std::unique_ptr<BitmapDecoder> bitmap = MakeBitmapDecoder();
        if (bitmap->ProbeFile(file.fd(), file.size()) == ProbeResult::kNotThisFormat) {
            return Outcome::Failure(bitmap->Refusal());
        }
        const int depth = bitmap->SlotDepth();
        ProbedFile probed{std::move(bitmap), depth, nullptr};
        return action(probed);
    }
    ProbeResult in_place = ProbeResult::kNotThisFormat;
    if (std::unique_ptr<ImageDecoder> decoder =
            InPlaceDecoderFor(file.fd(), file.size(), 1, &in_place)) {
        const int fd = file.fd();
        const uint64_t size = file.size();
        const int depth = in_place == ProbeResult::kColour32 ? 32 : 24;
        ProbedFile probed{std::move(decoder), depth, [fd, size](int reduction) {
                              return OpenedDecoder{nullptr, InPlaceDecoderFor(fd, size, reduction)};
                          }};
        if (Outcome checked = CheckPictureSize(probed.decoder->Width(), probed.decoder->Height());
            !checked) {
            return checked;
        }
        return action(probed);
    }
    FileBytes bytes;
    if (Outcome read = file.ReadAll(bytes); !read) return read;
    ProbedFile probed;
    if (Outcome probe = ProbeBytes(bytes.View(), probed); !probe) return probe;
    return action(probed);
}

Outcome LoadFromFile(int slot, const std::string& path, const SizeRule* rule,
                     RescaleFidelity fidelity, LoadDamage& damage) {
    Outcome loaded = WithProbedFile(path, [slot, rule, fidelity, &damage](ProbedFile& probed) {
        return LoadProbed(slot, probed, rule, fidelity, damage);
    });
    if (!loaded) FreeSlot(slot);
    return loaded;
}

bool Finish(Outcome outcome, const LoadDamage& damage = LoadDamage{}) {
    g_last_load_error = outcome ? std::string() : outcome.reason();
    g_last_load_damage = outcome ? damage : LoadDamage{};
    return outcome.ok();
}

}  // namespace

bool LoadSlot(int slot, const std::string& path) {
    if (!ValidSlot(slot)) return Finish(Outcome::Failure("no such picture slot"));
    FreeSlot(slot);
    LoadDamage damage;
    return Finish(LoadFromFile(slot, path, nullptr, RescaleFidelity::kExact, damage), damage);
}

bool LoadSlotFromMemory(int slot, const uint8_t* data, size_t size) {
    if (!ValidSlot(slot)) return Finish(Outcome::Failure("no such picture slot"));
    FreeSlot(slot);
    LoadDamage damage;
    return Finish(LoadFromBytes(slot, Bytes(data, size), nullptr, RescaleFidelity::kExact, damage),
                  damage);
}

bool LoadSlotResized(int slot, const std::string& path, const SizeRule& rule,
                     RescaleFidelity fidelity) {
    if (!ValidSlot(slot)) return Finish(Outcome::Failure("no such picture slot"));
    FreeSlot(slot);
    LoadDamage damage;
    return Finish(LoadFromFile(slot, path, &rule, fidelity, damage), damage);
}

bool LoadSlotResizedFromMemory(int slot, const uint8_t* data, size_t size, const SizeRule& rule,
                               RescaleFidelity fidelity) {
    if (!ValidSlot(slot)) return Finish(Outcome::Failure("no such picture slot"));
    FreeSlot(slot);
    LoadDamage damage;
    return Finish(LoadFromBytes(slot, Bytes(data, size), &rule, fidelity, damage), damage);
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

}  // namespace

Outcome ProbePictureFile(const std::string& path, PictureSize& size) {
    size = PictureSize{};
    struct stat file {};
    const bool known = ::stat(path.c_str(), &file) == 0 && S_ISREG(file.st_mode);
    if (known && g_probe_memo.Matches(path, file)) {
        size = g_probe_memo.size;
        return g_probe_memo.outcome;
    }
    Outcome outcome = WithProbedFile(path, [&size](ProbedFile& probed) {
        size = UprightSize(*probed.decoder);
        return Outcome::Success();
    });
    g_probe_memo = ProbeMemo{known, path, file, PixelBudget(), outcome, size};
    return outcome;
}

const std::string& LastLoadError() {
    return g_last_load_error;
}

const LoadDamage& LastLoadDamage() {
    return g_last_load_damage;
}

std::string DamageText(const LoadDamage& damage) {
    return "damaged data after row " + std::to_string(damage.good_rows) +
           (damage.rest_black ? "; the rest is black" : "; the rest may be wrong");
}

bool CreateSlot(int slot, int width, int height) {
    if (!ValidSlot(slot)) return false;
    FreeSlot(slot);
    PictureBuffer picture;
    if (!AllocatePicture(width, height, picture)) return false;
    Store(slot, std::move(picture), kScreenDepth, true);
    return true;
}

bool ResizeSlot(int slot, int width, int height) {
    ImageSlot* s = PresentSlot(slot);
    if (s == nullptr) return false;
    if (width == s->width && height == s->height) return true;
    if (width < 1 || height < 1) return false;
    PictureBuffer picture;
    if (!AllocatePicture(width, height, picture)) return false;
    AreaResample(SlotRaster(slot), picture.View());
    // The new picture keeps the old one's format: its depth and screen-format flag.
    Store(slot, std::move(picture), s->depth, s->screen_format);
    return true;
}

void FreeSlot(int slot) {
    if (!ValidSlot(slot)) return;
    if (g_target == slot) g_target = -1;
    g_slots[slot] = ImageSlot{};
}

bool SlotPresent(int slot) {
    return PresentSlot(slot) != nullptr;
}

int SlotWidth(int slot) {
    const ImageSlot* s = PresentSlot(slot);
    return s ? s->width : 0;
}

int SlotHeight(int slot) {
    const ImageSlot* s = PresentSlot(slot);
    return s ? s->height : 0;
}

int SlotDepth(int slot) {
    const ImageSlot* s = PresentSlot(slot);
    return s ? s->depth : 0;
}

bool SlotScreenFormat(int slot) {
    const ImageSlot* s = PresentSlot(slot);
    return s ? s->screen_format : false;
}

bool BeginRaster(int slot) {
    EndRaster();
    if (!SlotPresent(slot)) return false;
    g_target = slot;
    return true;
}

void EndRaster() {
    g_target = -1;
}

Colour ReadPixel(int x, int y) {
    const Raster r = TargetPicture();
    if (r.pixels == nullptr || x < 0 || y < 0 || x >= r.width || y >= r.height) return kNoPixel;
    return r.Row(y)[x];
}

void WritePixel(int x, int y, Colour c) {
    const Raster r = TargetPicture();
    if (r.pixels == nullptr || x < 0 || y < 0 || x >= r.width || y >= r.height) return;
    r.Row(y)[x] = c & 0x00FFFFFFu;
}

// Sets every pixel with left <= x < right and top <= y < bottom, clipped to the picture.
// The edges are 64-bit so that a box reaching past INT_MAX is clipped rather than wrapped.
static void FillClipped(const Raster& r, int64_t left, int64_t top, int64_t right, int64_t bottom,
                        Colour c) {
    left = std::max<int64_t>(left, 0);
    top = std::max<int64_t>(top, 0);
    right = std::min<int64_t>(right, r.width);
    bottom = std::min<int64_t>(bottom, r.height);
    if (left >= right || top >= bottom) return;
    for (int64_t row = top; row < bottom; ++row) {
        Colour* line = r.Row(static_cast<int>(row));
        std::fill(line + left, line + right, c & 0x00FFFFFFu);
    }
}

void FillBox(int x, int y, int width, int height, Colour c) {
    const Raster r = TargetPicture();
    if (r.pixels == nullptr || width <= 0 || height <= 0) return;
    FillClipped(r, x, y, int64_t{x} + width, int64_t{y} + height, c);
}

void DrawLine(int x, int y, int dx, int dy, Colour c) {
    const Raster r = TargetPicture();
    if (r.pixels == nullptr) return;
    // Straight lines, the only ones the program draws, are boxes one pixel thick that end
    // just before (x + dx, y + dy).
    if (dy == 0) {
        if (dx > 0) FillClipped(r, x, y, int64_t{x} + dx, int64_t{y} + 1, c);
        if (dx < 0) FillClipped(r, int64_t{x} + dx + 1, y, int64_t{x} + 1, int64_t{y} + 1, c);
        return;
    }
    if (dx == 0) {
        if (dy > 0) FillClipped(r, x, y, int64_t{x} + 1, int64_t{y} + dy, c);
        if (dy < 0) FillClipped(r, x, int64_t{y} + dy + 1, int64_t{x} + 1, int64_t{y} + 1, c);
        return;
    }
    // A slanted line, stepped as Bresenham's algorithm does, the end point left out.
    const int64_t ax = dx < 0 ? -int64_t{dx} : dx;
    const int64_t ay = dy < 0 ? -int64_t{dy} : dy;
    const int sx = dx < 0 ? -1 : 1;
    const int sy = dy < 0 ? -1 : 1;
    int64_t px = x;
    int64_t py = y;
    int64_t error = ax - ay;
    const int64_t steps = std::max(ax, ay);
    for (int64_t i = 0; i < steps; ++i) {
        if (px >= 0 && py >= 0 && px < r.width && py < r.height) {
            r.Row(static_cast<int>(py))[px] = c & 0x00FFFFFFu;
        }
        const int64_t twice = 2 * error;
        if (twice > -ay) {
            error -= ay;
            px += sx;
        }
        if (twice < ax) {
            error += ax;
            py += sy;
        }
    }
}

void DrawSlot(int source, int x, int y) {
    const Raster to = TargetPicture();
    const Raster from = SlotRaster(source);
    if (to.pixels == nullptr || from.pixels == nullptr) return;
    const int64_t left = std::max<int64_t>(x, 0);
    const int64_t top = std::max<int64_t>(y, 0);
    const int64_t right = std::min<int64_t>(int64_t{x} + from.width, to.width);
    const int64_t bottom = std::min<int64_t>(int64_t{y} + from.height, to.height);
    if (left >= right || top >= bottom) return;
    const size_t count = static_cast<size_t>(right - left);
    // A slot drawn onto itself overlaps its own rows; walking the rows away from the shift
    // and moving (not copying) each one reads every source row before it is overwritten.
    const bool upward = from.pixels == to.pixels && y > 0;
    for (int64_t i = 0; i < bottom - top; ++i) {
        const int64_t row = upward ? bottom - 1 - i : top + i;
        const Colour* src = from.Row(static_cast<int>(row - y)) + (left - x);
        std::memmove(to.Row(static_cast<int>(row)) + left, src, count * sizeof(Colour));
    }
}

Raster SlotRaster(int slot) {
    const ImageSlot* s = PresentSlot(slot);
    if (s == nullptr) return Raster{};
    return Raster{s->width, s->height, s->picture.get()};
}

Raster TargetRaster() {
    return TargetPicture();
}

}  // namespace glyphcast
