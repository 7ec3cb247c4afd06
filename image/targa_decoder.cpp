// Targa: uncompressed (type 2) and run-length (type 10) true-colour files.
#include <algorithm>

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

  private:
    // Where file pixel number `i` (counted in file order) lands in the picture.
    Colour* Place(const Raster& target, size_t i) const;
    void DecodeUncompressed(const Raster& target) const;
    void DecodeRunLength(const Raster& target) const;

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

Colour* TargaDecoder::Place(const Raster& target, size_t i) const {
    const auto w = static_cast<size_t>(width_);
    const size_t n = i / w;
    const size_t x = right_to_left_ ? w - 1 - i % w : i % w;
    const size_t y = top_first_ ? n : static_cast<size_t>(height_) - 1 - n;
    return target.Row(static_cast<int>(y)) + x;
}

void TargaDecoder::Decode(const Raster& target) {
    if (pixel_offset_ >= file_.size()) return;
    // Type 2 at 15, 16, 24 or 32 bits and type 10 at 24 or 32 bits are decoded; every
    // other depth leaves the picture black.
    if (type_ == kUncompressed && (bits_ == 15 || bits_ == 16 || bits_ == 24 || bits_ == 32)) {
        DecodeUncompressed(target);
    } else if (type_ == kRunLength && (bits_ == 24 || bits_ == 32)) {
        DecodeRunLength(target);
    }
}

void TargaDecoder::DecodeUncompressed(const Raster& target) const {
    const size_t bytes = (bits_ + 7) / 8;
    const size_t count = static_cast<size_t>(width_) * static_cast<size_t>(height_);
    // A file that ends early leaves the pixels it does not hold black.
    const size_t present = std::min(count, (file_.size() - pixel_offset_) / bytes);
    const uint8_t* p = file_.data() + pixel_offset_;
    for (size_t i = 0; i < present; ++i, p += bytes) {
        if (bytes == 2) {
            // A little-endian word: blue in bits 0-4, green 5-9, red 10-14, bit 15 unused;
            // each 5-bit field is multiplied by 8, so 31 becomes 248.
            const uint32_t v = p[0] | static_cast<uint32_t>(p[1]) << 8;
            *Place(target, i) = MakeColour(((v >> 10) & 31) * 8, ((v >> 5) & 31) * 8, (v & 31) * 8);
        } else {
            *Place(target, i) = MakeColour(p[2], p[1], p[0]);
        }
    }
}

void TargaDecoder::DecodeRunLength(const Raster& target) const {
    const size_t bytes = bits_ / 8;
    const size_t count = static_cast<size_t>(width_) * static_cast<size_t>(height_);
    const uint8_t* p = file_.data() + pixel_offset_;
    const uint8_t* end = file_.data() + file_.size();
    size_t i = 0;
    // Decoding stops at the pixel count, even inside a packet, and at the end of the data.
    while (i < count && p < end) {
        const uint32_t packet = *p++;
        const size_t run = (packet & 127) + 1;
        if (packet >= 128) {
            if (static_cast<size_t>(end - p) < bytes) break;
            const Colour c = MakeColour(p[2], p[1], p[0]);
            p += bytes;
            for (size_t k = 0; k < run && i < count; ++k) *Place(target, i++) = c;
        } else {
            for (size_t k = 0; k < run && i < count; ++k) {
                if (static_cast<size_t>(end - p) < bytes) return;
                *Place(target, i++) = MakeColour(p[2], p[1], p[0]);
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
