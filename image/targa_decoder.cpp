// Targa: uncompressed (type 2) and run-length (type 10) true-colour files.
#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "image/decoder.h"

namespace glyphcast {

namespace {

constexpr size_t kHeaderSize = 18;
constexpr uint32_t kUncompressed = 2;
constexpr uint32_t kRunLength = 10;

class TargaDecoder final : public ImageDecoder {
  public:
    ProbeResult Probe(Bytes file) override;
    int64_t Width() const override { return width_; }
    int64_t Height() const override { return height_; }
    void Decode(const Raster& target) override;
    RowOrder StreamOrder() const override {
        return top_first_ ? RowOrder::kTopDown : RowOrder::kBottomUp;
    }
    Outcome DecodeRows(RowSink& sink) override;

  private:
    // Where pixel x of file row n (counted in file order) lands in that row.
    size_t Column(size_t x) const {
        return right_to_left_ ? static_cast<size_t>(width_) - 1 - x : x;
    }
    int PictureRow(size_t n) const {
        return static_cast<int>(top_first_ ? n : static_cast<size_t>(height_) - 1 - n);
    }
    bool Decodable() const;
    // Both decode file pixels in file order; row_at(n) gives the row that file row n lands
    // in, n never decreasing from one call to the next.
    template <typename RowAt>
    void DecodeUncompressed(RowAt&& row_at) const;
    template <typename RowAt>
    void DecodeRunLength(RowAt&& row_at) const;

    Bytes file_;
    uint32_t type_ = 0;
    uint32_t bits_ = 0;
    int64_t width_ = 0;
    int64_t height_ = 0;
    bool top_first_ = false;      // descriptor bit 5: the first row in the file is the top one
    bool right_to_left_ = false;  // descriptor bit 4: each row runs from the right edge
    size_t pixel_offset_ = 0;
};

ProbeResult TargaDecoder::Probe(Bytes file) {
    const ByteReader in(file);
    uint32_t id_length = 0;
    uint32_t map_length = 0;
    uint32_t map_entry_bits = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t descriptor = 0;
    // The format has no signature; the image type byte is all there is to go by.
    if (!in.U8(2, type_) || (type_ != kUncompressed && type_ != kRunLength)) {
        return ProbeResult::kNotThisFormat;
    }
    if (!in.Has(0, kHeaderSize)) return ProbeResult::kNotThisFormat;
    in.U8(0, id_length);
    in.U16(5, map_length);
    in.U8(7, map_entry_bits);
    in.U16(12, width);
    in.U16(14, height);
    in.U8(16, bits_);
    in.U8(17, descriptor);
    file_ = file;
    width_ = width;
    height_ = height;
    top_first_ = (descriptor & 32) != 0;
    right_to_left_ = (descriptor & 16) != 0;
    // Colour-map entries take whole bytes: a 15-bit entry is stored in two.
    pixel_offset_ = kHeaderSize + id_length + size_t{map_length} * ((map_entry_bits + 7) / 8);
    return ProbeResult::kColour24;
}

bool TargaDecoder::Decodable() const {
    // Type 2 at 15, 16, 24 or 32 bits and type 10 at 24 or 32 bits are decoded; every
    // other depth leaves the picture black.
    if (pixel_offset_ >= file_.size()) return false;
    return (type_ == kUncompressed && (bits_ == 15 || bits_ == 16 || bits_ == 24 || bits_ == 32)) ||
           (type_ == kRunLength && (bits_ == 24 || bits_ == 32));
}

void TargaDecoder::Decode(const Raster& target) {
    if (!Decodable() || target.width != width_ || target.height != height_) return;
    auto row_at = [&](size_t n) { return target.Row(PictureRow(n)); };
    if (type_ == kUncompressed) {
        DecodeUncompressed(row_at);
    } else {
        DecodeRunLength(row_at);
    }
}

Outcome TargaDecoder::DecodeRows(RowSink& sink) {
    if (!Decodable()) return Outcome::Success();
    std::vector<Colour> row;
    try {
        row.resize(static_cast<size_t>(width_));
    } catch (const std::bad_alloc&) {
        return Outcome::Failure("out of memory");
    }
    // Pixels land in one row at a time; a row is handed out once the data moves past it, and
    // the row the data ends in is handed out with its missing pixels black.
    size_t current = SIZE_MAX;
    auto flush = [&] {
        if (current != SIZE_MAX) sink.PutRow(PictureRow(current), row.data());
    };
    auto row_at = [&](size_t n) {
        if (n != current) {
            flush();
            std::fill(row.begin(), row.end(), 0u);
            current = n;
        }
        return row.data();
    };
    if (type_ == kUncompressed) {
        DecodeUncompressed(row_at);
    } else {
        DecodeRunLength(row_at);
    }
    flush();
    return Outcome::Success();
}

template <typename RowAt>
void TargaDecoder::DecodeUncompressed(RowAt&& row_at) const {
    const size_t bytes = (bits_ + 7) / 8;
    const auto w = static_cast<size_t>(width_);
    const size_t count = w * static_cast<size_t>(height_);
    // A file that ends early leaves the pixels it does not hold black.
    const size_t present = std::min(count, (file_.size() - pixel_offset_) / bytes);
    const uint8_t* p = file_.data() + pixel_offset_;
    for (size_t n = 0; n * w < present; ++n) {
        Colour* row = row_at(n);
        const size_t in_row = std::min(w, present - n * w);
        for (size_t x = 0; x < in_row; ++x, p += bytes) {
            if (bytes == 2) {
                // A little-endian word: blue in bits 0-4, green 5-9, red 10-14, bit 15
                // unused; each 5-bit field is multiplied by 8, so 31 becomes 248.
                const uint32_t v = p[0] | static_cast<uint32_t>(p[1]) << 8;
                row[Column(x)] =
                    MakeColour(((v >> 10) & 31) * 8, ((v >> 5) & 31) * 8, (v & 31) * 8);
            } else {
                row[Column(x)] = MakeColour(p[2], p[1], p[0]);
            }
        }
    }
}

template <typename RowAt>
void TargaDecoder::DecodeRunLength(RowAt&& row_at) const {
    const size_t bytes = bits_ / 8;
    const auto w = static_cast<size_t>(width_);
    const size_t count = w * static_cast<size_t>(height_);
    const uint8_t* p = file_.data() + pixel_offset_;
    const uint8_t* end = file_.data() + file_.size();
    size_t i = 0;
    auto put = [&](Colour c) {
        row_at(i / w)[Column(i % w)] = c;
        ++i;
    };
    // Decoding stops at the pixel count, even inside a packet, and at the end of the data.
    while (i < count && p < end) {
        const uint32_t packet = *p++;
        const size_t run = (packet & 127) + 1;
        if (packet >= 128) {
            if (static_cast<size_t>(end - p) < bytes) break;
            const Colour c = MakeColour(p[2], p[1], p[0]);
            p += bytes;
            for (size_t k = 0; k < run && i < count; ++k) put(c);
        } else {
            for (size_t k = 0; k < run && i < count; ++k) {
                if (static_cast<size_t>(end - p) < bytes) return;
                put(MakeColour(p[2], p[1], p[0]));
                p += bytes;
            }
        }
    }
}

}  // namespace

std::unique_ptr<ImageDecoder> MakeTargaDecoder() {
    return std::make_unique<TargaDecoder>();
}

}  // namespace glyphcast
