// WebP through libwebp: lossy, lossless and with alpha. An animation gives its first frame
// on its canvas. The container is read chunk by chunk through a ByteStream, and the first
// frame's data is fed to libwebp's incremental decoder a piece at a time, so that a file is
// never held whole. libwebp reports errors as return values; nothing here jumps.
#include <webp/decode.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "image/decoder.h"
#include "image/picture_buffer.h"

namespace glyphcast {

namespace {

// What the RGBA output writes for a pixel, read as a Colour: alpha in the top byte. Flipping
// it turns alpha into the transparency the loader expects; where nothing was written the
// zero stays opaque black.
constexpr Colour kAlphaBits = 0xFF000000u;

// The extended header's flag for a picture with alpha.
constexpr uint8_t kAlphaFlag = 0x10;

// The most chunks read while looking for the first frame and the EXIF chunk: a real file
// holds a handful; a file of millions of empty chunks is not walked through.
constexpr int kMostChunks = 4096;
// The most of an EXIF chunk read for its orientation.
constexpr uint32_t kMostExifBytes = 64 * 1024;

struct IncrementalDeleter {
    void operator()(WebPIDecoder* decoder) const { WebPIDelete(decoder); }
};

uint32_t Little24(const uint8_t* p) {
    return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
}
uint32_t Little32(const uint8_t* p) {
    return Little24(p) | static_cast<uint32_t>(p[3]) << 24;
}

// A stream read forward with the count of bytes passed so far.
class ChunkReader {
  public:
    explicit ChunkReader(ByteStream& in) : in_(in) {}
    bool Read(uint8_t* out, size_t count) {
        if (!in_.ReadExactly(out, count)) return false;
        position_ += count;
        return true;
    }
    void SkipTo(uint64_t position) {
        if (position > position_) in_.Skip(position - position_);
        position_ = std::max(position_, position);
    }
    uint64_t Position() const { return position_; }

  private:
    ByteStream& in_;
    uint64_t position_ = 0;
};

// The first frame's data in the file: an optional ALPH chunk, then a VP8 or VP8L chunk.
struct FrameData {
    uint64_t offset = 0;  // where its first chunk's header starts
    uint64_t size = 0;    // through the end of the image chunk
    bool alpha_chunk = false;
    bool alpha_compressed = false;  // the ALPH chunk's plane is compressed losslessly
    WebPBitstreamFeatures features{};
};

// Reads a frame's chunks from the one whose header `header` was just read (at `header_at`):
// an ALPH chunk is passed over, the image chunk's first bytes give its features. False when
// they are not there or not a frame's.
bool ReadFrame(ChunkReader& in, const uint8_t (&header)[8], uint64_t header_at, FrameData& frame) {
    frame.offset = header_at;
    uint8_t image[8 + 32];
    std::memcpy(image, header, 8);
    uint64_t image_at = header_at;
    if (std::memcmp(header, "ALPH", 4) == 0) {
        frame.alpha_chunk = true;
        const uint32_t size = Little32(header + 4);
        uint8_t method = 0;
        if (size >= 1 && in.Read(&method, 1)) frame.alpha_compressed = (method & 3) != 0;
        in.SkipTo(header_at + 8 + size + (size & 1));
        image_at = in.Position();
        if (!in.Read(image, 8)) return false;
    }
    if (std::memcmp(image, "VP8 ", 4) != 0 && std::memcmp(image, "VP8L", 4) != 0) return false;
    const uint32_t size = Little32(image + 4);
    const size_t head = std::min<size_t>(size, 32);
    if (!in.Read(image + 8, head)) return false;
    if (WebPGetFeatures(image, 8 + head, &frame.features) != VP8_STATUS_OK) return false;
    frame.size = image_at + 8 + size + (size & 1) - header_at;
    return true;
}

class WebpDecoder final : public ImageDecoder {
  public:
    ProbeResult Probe(Bytes file) override {
        memory_ = std::make_unique<MemoryStream>(file);
        return ProbeStream(*memory_);
    }
    // Reads the container's chunks up to the first frame's data and any EXIF chunk after
    // it (passing over, not reading, what lies between); the frame is read again from its
    // offset when it is decoded.
    ProbeResult ProbeStream(ByteStream& stream) override;
    // libwebp scales while it decodes (an area average of its own, close to the exact one).
    // Only a first frame that covers its canvas is decoded so.
    bool ReduceBy(int denominator) override {
        if (denominator != 1 && denominator != 2 && denominator != 4 && denominator != 8) {
            return false;
        }
        reduction_ = denominator;
        return true;
    }
    int64_t Width() const override { return (width_ + reduction_ - 1) / reduction_; }
    int64_t Height() const override { return (height_ + reduction_ - 1) / reduction_; }
    int Orientation() const override { return orientation_; }
    AlphaForm Alpha() const override { return alpha_ ? AlphaForm::kStraight : AlphaForm::kNone; }
    void Decode(const Raster& target) override;
    // The first frame is fed to libwebp a piece at a time, and the rows each piece completes
    // are handed out, on the canvas, and their memory given back before the next piece.
    Outcome DecodeRows(RowSink& sink) override;

  private:
    // Reads the container up to the first frame: false, with the refusal, when it is damaged.
    bool ReadContainer(ByteStream& stream);
    // Feeds the frame's data to `decoder` a piece at a time, calling after() after each
    // piece, which returns the size of the next; stops when libwebp is done or fails, or
    // when the data ends.
    template <typename After>
    void FeedFrame(WebPIDecoder* decoder, After after) const;

    std::unique_ptr<MemoryStream> memory_;  // the bytes given to Probe, read as a stream
    const ByteStream* source_ = nullptr;    // what the probe read, to be read again
    FrameData frame_data_;
    bool frame_ready_ = false;
    int64_t width_ = 0;  // the canvas
    int64_t height_ = 0;
    int frame_x_ = 0;  // the first frame on the canvas
    int frame_y_ = 0;
    int frame_width_ = 0;
    int frame_height_ = 0;
    int orientation_ = kOrientationUpright;
    bool alpha_flag_ = false;  // the extended header says the picture has alpha
    bool alpha_ = false;
    int reduction_ = 1;
};

// What libwebp sets aside to decode a frame of this kind and size beyond a few rows, as
// measured (bench/README.md, "WebP's memory"): a lossless frame is decoded whole into 32-bit
// pixels (backward references reach anywhere above), 4 bytes a pixel; a lossy frame's alpha
// plane compressed losslessly takes a byte a pixel for the plane and 4 more for the 32-bit
// pixels it is decoded through, a plane stored plain a byte a pixel.
uint64_t LibraryMemory(const FrameData& frame, int width, int height) {
    const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (frame.features.format == 2) return pixels * 4;
    if (frame.alpha_chunk) return pixels * (frame.alpha_compressed ? 5 : 1);
    return 0;
}

// What handing the frame's rows out at its own size adds (DecodeRows): the rows libwebp
// completes in one piece of the file stay resident until they are handed out, and a lossless
// frame completes whole at once (4 bytes a pixel), a lossy one with alpha a few rows of blocks
// at a time (counted at a byte a pixel). Scaled down, or decoded into the picture itself, its
// rows cost nothing more.
uint64_t RowMemory(const FrameData& frame, int width, int height) {
    const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (frame.features.format == 2) return pixels * 4;
    if (frame.alpha_chunk) return pixels;
    return 0;
}

// The reason a frame needing `bytes` is refused, naming its kind.
Outcome CheckFrameMemory(const FrameData& frame, uint64_t bytes) {
    return CheckDecodeMemory(
        frame.features.format == 2 ? "lossless WebP file" : "WebP file with transparency", bytes);
}

bool WebpDecoder::ReadContainer(ByteStream& stream) {
    ChunkReader in(stream);
    uint8_t riff[12];
    in.Read(riff, sizeof riff);  // the probe checked these are there
    refusal_ = "damaged WebP file";
    uint8_t header[8];
    if (!in.Read(header, sizeof header)) return false;
    if (std::memcmp(header, "VP8X", 4) != 0) {
        // The simple container: one image chunk, the canvas its size.
        if (!ReadFrame(in, header, 12, frame_data_) || frame_data_.alpha_chunk) return false;
        width_ = frame_data_.features.width;
        height_ = frame_data_.features.height;
        frame_width_ = frame_data_.features.width;
        frame_height_ = frame_data_.features.height;
        return true;
    }
    const uint32_t extended_size = Little32(header + 4);
    uint8_t extended[10];
    if (extended_size < sizeof extended || !in.Read(extended, sizeof extended)) return false;
    alpha_flag_ = (extended[0] & kAlphaFlag) != 0;
    width_ = int64_t{Little24(extended + 4)} + 1;
    height_ = int64_t{Little24(extended + 7)} + 1;
    in.SkipTo(12 + 8 + extended_size + (extended_size & 1));
    bool found = false;
    bool exif_read = false;
    for (int chunk = 0; chunk < kMostChunks && !(found && exif_read); ++chunk) {
        const uint64_t at = in.Position();
        if (!in.Read(header, sizeof header)) break;
        const uint32_t size = Little32(header + 4);
        const uint64_t next = at + 8 + size + (size & 1);
        if (!found && std::memcmp(header, "ANMF", 4) == 0) {
            // The frame's place and size, then its chunks.
            uint8_t place[16];
            uint8_t first[8];
            if (size < sizeof place + sizeof first || !in.Read(place, sizeof place) ||
                !in.Read(first, sizeof first) ||
                !ReadFrame(in, first, at + 8 + sizeof place, frame_data_)) {
                return false;
            }
            frame_x_ = static_cast<int>(Little24(place) * 2);
            frame_y_ = static_cast<int>(Little24(place + 3) * 2);
            frame_width_ = static_cast<int>(Little24(place + 6) + 1);
            frame_height_ = static_cast<int>(Little24(place + 9) + 1);
            found = true;
        } else if (!found &&
                   (std::memcmp(header, "ALPH", 4) == 0 || std::memcmp(header, "VP8 ", 4) == 0 ||
                    std::memcmp(header, "VP8L", 4) == 0)) {
            if (!ReadFrame(in, header, at, frame_data_)) return false;
            frame_width_ = frame_data_.features.width;
            frame_height_ = frame_data_.features.height;
            found = true;
        } else if (!exif_read && std::memcmp(header, "EXIF", 4) == 0) {
            std::vector<uint8_t> exif(std::min(size, kMostExifBytes));
            if (in.Read(exif.data(), exif.size())) orientation_ = ExifOrientation(exif);
            exif_read = true;
        }
        in.SkipTo(std::max(next, in.Position()));
    }
    if (!found) {
        refusal_ = "damaged WebP file: no picture in it";
        return false;
    }
    // The frame's own bitstream must be the size its place says, as libwebp writes it there.
    if (frame_data_.features.width != frame_width_ ||
        frame_data_.features.height != frame_height_) {
        refusal_ = "damaged WebP file: its first frame is not the size it says";
        return false;
    }
    return true;
}

ProbeResult WebpDecoder::ProbeStream(ByteStream& stream) {
    // A RIFF container ("RIFF", its size, "WEBP"), checked on a reading of its own.
    std::unique_ptr<ByteStream> signature = stream.Restart();
    uint8_t riff[12];
    if (!signature || !signature->ReadExactly(riff, sizeof riff) ||
        std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WEBP", 4) != 0) {
        return ProbeResult::kNotThisFormat;
    }
    source_ = &stream;
    if (!ReadContainer(stream)) return ProbeResult::kNotThisFormat;
    refusal_.clear();
    if (frame_x_ < 0 || frame_y_ < 0 || frame_width_ < 1 || frame_height_ < 1 ||
        frame_x_ + int64_t{frame_width_} > width_ || frame_y_ + int64_t{frame_height_} > height_) {
        refusal_ = "damaged WebP file: its first frame lies outside the picture";
        return ProbeResult::kNotThisFormat;
    }
    // A first frame smaller than its canvas leaves the rest of the canvas transparent.
    const bool covers = frame_width_ == width_ && frame_height_ == height_;
    if (reduction_ > 1 && !covers) return ProbeResult::kNotThisFormat;
    if (Outcome memory =
            CheckFrameMemory(frame_data_, LibraryMemory(frame_data_, frame_width_, frame_height_));
        !memory) {
        refusal_ = memory.reason();
        return ProbeResult::kNotThisFormat;
    }
    frame_ready_ = true;
    alpha_ =
        frame_data_.features.has_alpha != 0 || frame_data_.alpha_chunk || alpha_flag_ || !covers;
    return alpha_ ? ProbeResult::kColour32 : ProbeResult::kColour24;
}

template <typename After>
void WebpDecoder::FeedFrame(WebPIDecoder* decoder, After after) const {
    std::unique_ptr<ByteStream> in = source_->Restart();
    if (!in) return;
    in->Skip(frame_data_.offset);
    uint64_t left = frame_data_.size;
    size_t piece = 256;
    while (left > 0) {
        const Bytes next = in->Next(static_cast<size_t>(std::min<uint64_t>(piece, left)));
        if (next.empty()) break;
        left -= next.size();
        const VP8StatusCode status = WebPIAppend(decoder, next.data(), next.size());
        piece = after();
        // Done, or damaged: what was decoded stays.
        if (status != VP8_STATUS_SUSPENDED) break;
    }
}

void WebpDecoder::Decode(const Raster& target) {
    if (!frame_ready_ || target.width != Width() || target.height != Height()) return;
    if (frame_width_ != width_ || frame_height_ != height_) {
        std::fill_n(target.pixels, static_cast<size_t>(target.width) * target.height, kAlphaBits);
    }
    WebPDecoderConfig config;
    if (WebPInitDecoderConfig(&config) == 0) return;
    // A reduced frame covers its canvas (see Probe): the target is the frame.
    const int frame_width = reduction_ > 1 ? target.width : frame_width_;
    const int frame_height = reduction_ > 1 ? target.height : frame_height_;
    if (reduction_ > 1) {
        config.options.use_scaling = 1;
        config.options.scaled_width = frame_width;
        config.options.scaled_height = frame_height;
    }
    // The frame's pixels go straight into the picture, R, G, B, A: a Colour with alpha on top.
    Colour* origin = target.Row(frame_y_) + frame_x_;
    const size_t stride = static_cast<size_t>(target.width) * sizeof(Colour);
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = reinterpret_cast<uint8_t*>(origin);
    config.output.u.RGBA.stride = static_cast<int>(stride);
    config.output.u.RGBA.size = stride * static_cast<size_t>(frame_height - 1) +
                                static_cast<size_t>(frame_width) * sizeof(Colour);
    // Decoded incrementally so that a damaged or cut file keeps the rows it does hold, and
    // says how many those are.
    std::unique_ptr<WebPIDecoder, IncrementalDeleter> decoder(WebPIDecode(nullptr, 0, &config));
    if (!decoder) return;
    FeedFrame(decoder.get(), [] { return size_t{64} << 10; });
    int rows = 0;
    if (WebPIDecGetRGB(decoder.get(), &rows, nullptr, nullptr, nullptr) == nullptr) rows = 0;
    rows = std::clamp(rows, 0, frame_height);
    for (int y = 0; y < rows; ++y) {
        Colour* row = origin + static_cast<size_t>(y) * target.width;
        for (int x = 0; x < frame_width; ++x) row[x] ^= kAlphaBits;
    }
    // Rows the decoder did not reach may hold a part of a row; they are the file's loss.
    if (rows < frame_height) {
        NoteDamage(int64_t{frame_y_} + int64_t{rows} * frame_height_ / frame_height);
    }
    for (int y = rows; y < frame_height; ++y) {
        std::fill_n(origin + static_cast<size_t>(y) * target.width, frame_width, Colour{0});
    }
}

// Pages of memory mapped for a picture's rows, of which only those being written are ever
// resident: rows handed out are given back to the system.
class RowPages {
  public:
    RowPages(size_t row_bytes, size_t rows) : row_bytes_(row_bytes), size_(row_bytes * rows) {
        void* pages = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (pages != MAP_FAILED) data_ = static_cast<uint8_t*>(pages);
    }
    ~RowPages() {
        if (data_ != nullptr) ::munmap(data_, size_);
    }
    RowPages(const RowPages&) = delete;
    RowPages& operator=(const RowPages&) = delete;

    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    // Gives back the whole pages that lie below row `end`; reading them again gives zeros.
    void Release(size_t end) {
        static const size_t kPage = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        const size_t upto = end * row_bytes_ / kPage * kPage;
        if (upto > released_) {
            ::madvise(data_ + released_, upto - released_, MADV_DONTNEED);
            released_ = upto;
        }
    }

  private:
    size_t row_bytes_;
    size_t size_;
    uint8_t* data_ = nullptr;
    size_t released_ = 0;  // bytes from the start already given back
};

Outcome WebpDecoder::DecodeRows(RowSink& sink) {
    if (!frame_ready_) return ImageDecoder::DecodeRows(sink);
    if (reduction_ == 1) {
        if (Outcome memory = CheckFrameMemory(
                frame_data_, LibraryMemory(frame_data_, frame_width_, frame_height_) +
                                 RowMemory(frame_data_, frame_width_, frame_height_));
            !memory) {
            return memory;
        }
    }
    const auto width = static_cast<int>(Width());
    const auto height = static_cast<int>(Height());
    // A reduced frame covers its canvas (see Probe): the canvas is then the frame.
    const bool covers = reduction_ > 1 || (frame_width_ == width_ && frame_height_ == height_);
    const int frame_width = covers ? width : frame_width_;
    const int frame_height = covers ? height : frame_height_;
    const int left = covers ? 0 : frame_x_;
    const int top = covers ? 0 : frame_y_;
    const size_t stride = static_cast<size_t>(frame_width) * sizeof(Colour);
    RowPages pages(stride, static_cast<size_t>(frame_height));
    // A canvas row, for a frame smaller than the canvas: transparent around the frame, as in
    // Decode. Rows above and below the frame are that row as it starts.
    std::vector<Colour> canvas;
    std::vector<Colour> lost;  // a frame row the decoder did not reach: black
    try {
        if (!covers) canvas.assign(static_cast<size_t>(width), kAlphaBits);
        lost.assign(static_cast<size_t>(width), covers ? Colour{0} : kAlphaBits);
    } catch (const std::bad_alloc&) {
        return Outcome::Failure("out of memory");
    }
    std::fill_n(lost.begin() + left, frame_width, Colour{0});
    if (pages.data() == nullptr) return Outcome::Failure("out of memory");
    WebPDecoderConfig config;
    if (WebPInitDecoderConfig(&config) == 0) return Outcome::Failure("out of memory");
    if (reduction_ > 1) {
        config.options.use_scaling = 1;
        config.options.scaled_width = width;
        config.options.scaled_height = height;
    }
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = pages.data();
    config.output.u.RGBA.stride = static_cast<int>(stride);
    config.output.u.RGBA.size = pages.size();
    std::unique_ptr<WebPIDecoder, IncrementalDeleter> decoder(WebPIDecode(nullptr, 0, &config));
    if (!decoder) return Outcome::Failure("out of memory");
    sink.PutSameRows(0, top, canvas.data());
    // Rows completed by one piece of the file stay resident until it is handed out: the
    // pieces start small, shrink when they complete many rows at once (a frame of one colour
    // takes a few bytes) and grow, up to a bound, when they complete few. Each piece costs
    // libwebp at most the part of a row of blocks it has to take up again.
    constexpr int kRowsPerPiece = 64;
    constexpr size_t kLargestPiece = size_t{16} << 10;
    size_t piece = 256;
    int handed = 0;
    FeedFrame(decoder.get(), [&] {
        int rows = 0;
        if (WebPIDecGetRGB(decoder.get(), &rows, nullptr, nullptr, nullptr) == nullptr) rows = 0;
        rows = std::clamp(rows, handed, frame_height);
        for (int y = handed; y < rows; ++y) {
            auto* row = reinterpret_cast<Colour*>(pages.data() + static_cast<size_t>(y) * stride);
            for (int x = 0; x < frame_width; ++x) row[x] ^= kAlphaBits;
            if (covers) {
                sink.PutRow(y, row);
            } else {
                std::copy_n(row, frame_width, canvas.begin() + left);
                sink.PutRow(top + y, canvas.data());
            }
        }
        pages.Release(static_cast<size_t>(rows));
        if (rows - handed > kRowsPerPiece) {
            piece = std::max<size_t>(piece / 2, 1);
        } else if (rows - handed < kRowsPerPiece / 4) {
            piece = std::min(piece * 2, kLargestPiece);
        }
        handed = rows;
        return piece;
    });
    // Done, damaged, or cut short: the rows not reached are the file's loss, as in Decode.
    if (handed < frame_height) {
        NoteDamage(int64_t{top} + int64_t{handed} * frame_height_ / frame_height);
    }
    for (int y = handed; y < frame_height; ++y) sink.PutRow(top + y, lost.data());
    if (!covers) {
        std::fill(canvas.begin(), canvas.end(), kAlphaBits);
        sink.PutSameRows(top + frame_height, height, canvas.data());
    }
    return Outcome::Success();
}

}  // namespace

std::unique_ptr<ImageDecoder> MakeWebpDecoder() {
    return std::make_unique<WebpDecoder>();
}

}  // namespace glyphcast
