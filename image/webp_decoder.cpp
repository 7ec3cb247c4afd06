// WebP through libwebp: lossy, lossless and with alpha. An animation gives its first frame
// on its canvas. libwebp reports errors as return values; nothing here jumps.
#include <webp/decode.h>
#include <webp/demux.h>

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

// Lets go of libwebp's objects however the decoder ends.
struct DemuxDeleter {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};
struct IncrementalDeleter {
    void operator()(WebPIDecoder* decoder) const { WebPIDelete(decoder); }
};

class WebpDecoder final : public ImageDecoder {
  public:
    ~WebpDecoder() override {
        if (frame_ready_) WebPDemuxReleaseIterator(&frame_);
    }

    ProbeResult Probe(Bytes file) override;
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
    WebPData data_{};
    std::unique_ptr<WebPDemuxer, DemuxDeleter> demux_;
    WebPIterator frame_{};
    bool frame_ready_ = false;
    int64_t width_ = 0;
    int64_t height_ = 0;
    int orientation_ = kOrientationUpright;
    bool alpha_ = false;
    int reduction_ = 1;
};

// What libwebp sets aside on its own to decode a frame of this kind and size, beyond a few
// rows: a lossless frame is decoded whole into 32-bit pixels (backward references reach
// anywhere above), and a lossy frame's alpha whole into a plane of bytes, with a second one
// while a losslessly compressed plane is decoded.
uint64_t LibraryMemory(const WebPBitstreamFeatures& features, int width, int height) {
    const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (features.format == 2) return pixels * 4;
    if (features.has_alpha != 0) return pixels * 2;
    return 0;
}

ProbeResult WebpDecoder::Probe(Bytes file) {
    // A RIFF container ("RIFF", its size, "WEBP").
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.data() + 8, "WEBP", 4) != 0) {
        return ProbeResult::kNotThisFormat;
    }
    data_ = WebPData{file.data(), file.size()};
    // The partial parser also takes a file cut short, whose first rows can still be shown.
    WebPDemuxState state = WEBP_DEMUX_PARSING_HEADER;
    demux_.reset(WebPDemuxPartial(&data_, &state));
    if (!demux_ || state < WEBP_DEMUX_PARSED_HEADER) {
        refusal_ = "damaged WebP file";
        return ProbeResult::kNotThisFormat;
    }
    width_ = WebPDemuxGetI(demux_.get(), WEBP_FF_CANVAS_WIDTH);
    height_ = WebPDemuxGetI(demux_.get(), WEBP_FF_CANVAS_HEIGHT);
    if (WebPDemuxGetFrame(demux_.get(), 1, &frame_) == 0) {
        refusal_ = "damaged WebP file: no picture in it";
        return ProbeResult::kNotThisFormat;
    }
    frame_ready_ = true;
    // The demuxer keeps frames on their canvas; checked all the same, as Decode writes the
    // frame at its offset.
    if (frame_.x_offset < 0 || frame_.y_offset < 0 || frame_.width < 1 || frame_.height < 1 ||
        frame_.x_offset + int64_t{frame_.width} > width_ ||
        frame_.y_offset + int64_t{frame_.height} > height_) {
        refusal_ = "damaged WebP file: its first frame lies outside the picture";
        return ProbeResult::kNotThisFormat;
    }
    WebPBitstreamFeatures features{};
    if (WebPGetFeatures(frame_.fragment.bytes, frame_.fragment.size, &features) == VP8_STATUS_OK) {
        const uint64_t memory = LibraryMemory(features, frame_.width, frame_.height);
        if (memory > DecodeMemoryLimit()) {
            refusal_ = CheckDecodeMemory(features.format == 2 ? "lossless WebP file"
                                                              : "WebP file with transparency",
                                         memory)
                           .reason();
            return ProbeResult::kNotThisFormat;
        }
    }
    if (reduction_ > 1 && (frame_.width != width_ || frame_.height != height_)) {
        return ProbeResult::kNotThisFormat;
    }
    WebPChunkIterator exif{};
    if (WebPDemuxGetChunk(demux_.get(), "EXIF", 1, &exif) != 0) {
        orientation_ = ExifOrientation(Bytes(exif.chunk.bytes, exif.chunk.size));
    }
    WebPDemuxReleaseChunkIterator(&exif);
    // A first frame smaller than its canvas leaves the rest of the canvas transparent.
    const bool covers = frame_.width == width_ && frame_.height == height_;
    const uint32_t flags = WebPDemuxGetI(demux_.get(), WEBP_FF_FORMAT_FLAGS);
    alpha_ = frame_.has_alpha != 0 || (flags & ALPHA_FLAG) != 0 || !covers;
    return alpha_ ? ProbeResult::kColour32 : ProbeResult::kColour24;
}

void WebpDecoder::Decode(const Raster& target) {
    if (!frame_ready_ || target.width != Width() || target.height != Height()) return;
    if (frame_.width != width_ || frame_.height != height_) {
        std::fill_n(target.pixels, static_cast<size_t>(target.width) * target.height, kAlphaBits);
    }
    WebPDecoderConfig config;
    if (WebPInitDecoderConfig(&config) == 0) return;
    // A reduced frame covers its canvas (see Probe): the target is the frame.
    const int frame_width = reduction_ > 1 ? target.width : frame_.width;
    const int frame_height = reduction_ > 1 ? target.height : frame_.height;
    if (reduction_ > 1) {
        config.options.use_scaling = 1;
        config.options.scaled_width = frame_width;
        config.options.scaled_height = frame_height;
    }
    // The frame's pixels go straight into the picture, R, G, B, A: a Colour with alpha on top.
    Colour* origin = target.Row(frame_.y_offset) + frame_.x_offset;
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
    WebPIUpdate(decoder.get(), frame_.fragment.bytes, frame_.fragment.size);
    int rows = 0;
    if (WebPIDecGetRGB(decoder.get(), &rows, nullptr, nullptr, nullptr) == nullptr) rows = 0;
    rows = std::clamp(rows, 0, frame_height);
    for (int y = 0; y < rows; ++y) {
        Colour* row = origin + static_cast<size_t>(y) * target.width;
        for (int x = 0; x < frame_width; ++x) row[x] ^= kAlphaBits;
    }
    // Rows the decoder did not reach may hold a part of a row; they are the file's loss.
    if (rows < frame_height) {
        NoteDamage(int64_t{frame_.y_offset} + int64_t{rows} * frame_.height / frame_height);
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
    const auto width = static_cast<int>(Width());
    const auto height = static_cast<int>(Height());
    // A reduced frame covers its canvas (see Probe): the canvas is then the frame.
    const bool covers = reduction_ > 1 || (frame_.width == width_ && frame_.height == height_);
    const int frame_width = covers ? width : frame_.width;
    const int frame_height = covers ? height : frame_.height;
    const int left = covers ? 0 : frame_.x_offset;
    const int top = covers ? 0 : frame_.y_offset;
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
    size_t fed = 0;
    int handed = 0;
    const size_t total = frame_.fragment.size;
    for (;;) {
        fed = std::min(total, fed + piece);
        const VP8StatusCode status = WebPIUpdate(decoder.get(), frame_.fragment.bytes, fed);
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
        // Done, damaged, or cut short: the rows not reached are the file's loss, as in Decode.
        if (status != VP8_STATUS_SUSPENDED || fed == total) break;
    }
    if (handed < frame_height) {
        NoteDamage(int64_t{top} + int64_t{handed} * frame_.height / frame_height);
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
