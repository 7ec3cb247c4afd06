// Targa: colour-mapped (types 1 and 9), true-colour (2 and 10) and greyscale (3 and 11)
// files, uncompressed or run-length encoded, at the depths their headers give.
#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "image/decoder.h"
#include "image/file_source.h"

namespace glyphcast {

namespace {

constexpr size_t kHeaderSize = 18;
// The most the header, the identification field and the colour map can take: 255 bytes of
// identification and 65535 map entries of at most 4 bytes.
constexpr size_t kMaxHeadBytes = kHeaderSize + 255 + size_t{65535} * 4;
// The image type's low bits say what a pixel holds; bit 3 says the data is run-length encoded.
constexpr uint32_t kColourMapped = 1;
constexpr uint32_t kTrueColour = 2;
constexpr uint32_t kGrey = 3;
constexpr uint32_t kRunLengthBit = 8;

// A 15- or 16-bit little-endian word: blue in bits 0-4, green 5-9, red 10-14, bit 15 unused;
// each 5-bit field is multiplied by 8, so 31 becomes 248.
Colour FiveBitColour(const uint8_t* p) {
    const uint32_t v = p[0] | static_cast<uint32_t>(p[1]) << 8;
    return MakeColour(((v >> 10) & 31) * 8, ((v >> 5) & 31) * 8, (v & 31) * 8);
}

// A colour stored in `bytes` bytes: two as above, three or four as blue, green, red (and an
// alpha byte, not read).
Colour StoredColour(const uint8_t* p, size_t bytes) {
    return bytes == 2 ? FiveBitColour(p) : MakeColour(p[2], p[1], p[0]);
}

class TargaDecoder final : public ImageDecoder {
  public:
    ProbeResult Probe(Bytes file) override;
    ProbeResult ProbeFile(int fd, uint64_t size) override;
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
    // Validates the header found in `head`, the file's first bytes (all of them, or at least
    // the header, the identification field and the colour map).
    ProbeResult ProbeHead(Bytes head);
    // Whether the pixels can be decoded; a file that ends before them is noted as damaged.
    bool Decodable();
    // Both decode file pixels in file order; row_at(n) gives the row that file row n lands
    // in, n never decreasing from one call to the next. They return the pixels decoded.
    template <typename RowAt>
    size_t DecodeUncompressed(RowAt&& row_at) const;
    template <typename RowAt>
    size_t DecodeRunLength(RowAt&& row_at) const;
    // Notes damage when the data gave fewer than all the picture's pixels.
    void NoteShortData(size_t decoded);
    // A read that failed part way is reported, not taken for the end of the file.
    Outcome ReadResult() const {
        if (source_.error != 0) return Outcome::Failure(FileErrorReason(source_.error));
        return Outcome::Success();
    }

    // The colour of the pixel stored at p (BytesPerPixel() bytes).
    Colour PixelColour(const uint8_t* p) const;
    size_t BytesPerPixel() const { return (bits_ + 7) / 8; }
    bool RunLength() const { return (type_ & kRunLengthBit) != 0; }
    // Checks the header fields a colour-mapped or greyscale file needs and reads the map.
    bool ProbeMappedOrGrey(Bytes head, uint32_t map_type, uint32_t map_length,
                           uint32_t map_entry_bits);

    FileSource source_;
    uint32_t type_ = 0;
    uint32_t kind_ = 0;        // kColourMapped, kTrueColour or kGrey
    uint32_t map_first_ = 0;   // the index of the map's first entry
    std::vector<Colour> map_;  // the colour map of a colour-mapped file, as far as present
    uint32_t bits_ = 0;
    int64_t width_ = 0;
    int64_t height_ = 0;
    bool top_first_ = false;      // descriptor bit 5: the first row in the file is the top one
    bool right_to_left_ = false;  // descriptor bit 4: each row runs from the right edge
    size_t pixel_offset_ = 0;
};

ProbeResult TargaDecoder::Probe(Bytes file) {
    source_ = FileSource{file, -1, file.size()};
    return ProbeHead(file);
}

ProbeResult TargaDecoder::ProbeFile(int fd, uint64_t size) {
    source_ = FileSource{Bytes(), fd, size};
    // The header first: most files offered here are not Targa files at all, and only those
    // that pass its checks have their identification field and colour map read.
    std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(size, kHeaderSize)));
    head.resize(source_.Read(0, head.data(), head.size()));
    uint32_t type = 0;
    if (source_.error == 0 && ByteReader(head).U8(2, type) && type <= 11 &&
        head.size() == kHeaderSize) {
        head.resize(static_cast<size_t>(std::min<uint64_t>(size, kMaxHeadBytes)));
        head.resize(kHeaderSize + source_.Read(kHeaderSize, head.data() + kHeaderSize,
                                               head.size() - kHeaderSize));
    }
    if (source_.error != 0) return ProbeResult::kNotThisFormat;
    return ProbeHead(head);
}

ProbeResult TargaDecoder::ProbeHead(Bytes head) {
    const ByteReader in(head);
    uint32_t id_length = 0;
    uint32_t map_type = 0;
    uint32_t map_length = 0;
    uint32_t map_entry_bits = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t descriptor = 0;
    // The format has no signature; the image type byte is all there is to go by.
    if (!in.U8(2, type_)) return ProbeResult::kNotThisFormat;
    kind_ = type_ & ~kRunLengthBit;
    if (type_ > 11 || (kind_ != kColourMapped && kind_ != kTrueColour && kind_ != kGrey)) {
        return ProbeResult::kNotThisFormat;
    }
    if (!in.Has(0, kHeaderSize)) return ProbeResult::kNotThisFormat;
    in.U8(0, id_length);
    in.U8(1, map_type);
    in.U16(3, map_first_);
    in.U16(5, map_length);
    in.U8(7, map_entry_bits);
    in.U16(12, width);
    in.U16(14, height);
    in.U8(16, bits_);
    in.U8(17, descriptor);
    width_ = width;
    height_ = height;
    top_first_ = (descriptor & 32) != 0;
    right_to_left_ = (descriptor & 16) != 0;
    // Colour-map entries take whole bytes: a 15-bit entry is stored in two.
    pixel_offset_ = kHeaderSize + id_length + size_t{map_length} * ((map_entry_bits + 7) / 8);
    if (kind_ != kTrueColour && !ProbeMappedOrGrey(head, map_type, map_length, map_entry_bits)) {
        return ProbeResult::kNotThisFormat;
    }
    return ProbeResult::kColour24;
}

bool TargaDecoder::ProbeMappedOrGrey(Bytes head, uint32_t map_type, uint32_t map_length,
                                     uint32_t map_entry_bits) {
    // With no signature to go by, these types are taken only when every field fits them.
    if (kind_ == kGrey) return (bits_ == 8 || bits_ == 16) && map_type <= 1;
    if (map_type != 1 || map_length == 0 || (bits_ != 8 && bits_ != 16)) return false;
    if (map_entry_bits != 15 && map_entry_bits != 16 && map_entry_bits != 24 &&
        map_entry_bits != 32) {
        return false;
    }
    // The map follows the identification field; entries the file does not hold stay black.
    const ByteReader in(head);
    uint32_t id_length = 0;
    in.U8(0, id_length);
    const size_t entry_bytes = (map_entry_bits + 7) / 8;
    const size_t map_offset = kHeaderSize + id_length;
    map_.assign(map_length, Colour{0});
    for (size_t i = 0; i < map_length && in.Has(map_offset + i * entry_bytes, entry_bytes); ++i) {
        map_[i] = StoredColour(head.data() + map_offset + i * entry_bytes, entry_bytes);
    }
    return true;
}

Colour TargaDecoder::PixelColour(const uint8_t* p) const {
    switch (kind_) {
        case kColourMapped: {
            const uint32_t index = bits_ == 16 ? p[0] | static_cast<uint32_t>(p[1]) << 8 : p[0];
            // An index outside the map is black.
            if (index < map_first_ || index - map_first_ >= map_.size()) return 0;
            return map_[index - map_first_];
        }
        case kGrey:
            // A 16-bit pixel is grey then alpha; the alpha is not read.
            return MakeColour(p[0], p[0], p[0]);
        default:
            return StoredColour(p, BytesPerPixel());
    }
}

bool TargaDecoder::Decodable() {
    // True colour at 15, 16, 24 or 32 bits is decoded (other depths leave the picture black);
    // the probe only takes the other kinds at the depths they are decoded at.
    if (kind_ == kTrueColour && bits_ != 15 && bits_ != 16 && bits_ != 24 && bits_ != 32) {
        return false;
    }
    // A file that ends in its header fields, its identification or its colour map (whose
    // missing entries read black) holds no pixel: all of it is the file's loss.
    if (pixel_offset_ >= source_.size) {
        NoteDamage(0);
        return false;
    }
    return true;
}

void TargaDecoder::Decode(const Raster& target) {
    if (!Decodable() || target.width != width_ || target.height != height_) return;
    auto row_at = [&](size_t n) { return target.Row(PictureRow(n)); };
    NoteShortData(RunLength() ? DecodeRunLength(row_at) : DecodeUncompressed(row_at));
}

void TargaDecoder::NoteShortData(size_t decoded) {
    // Rows count in the order the file holds them.
    const auto w = static_cast<size_t>(width_);
    if (decoded < w * static_cast<size_t>(height_)) NoteDamage(static_cast<int64_t>(decoded / w));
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
    try {
        NoteShortData(RunLength() ? DecodeRunLength(row_at) : DecodeUncompressed(row_at));
    } catch (const std::bad_alloc&) {
        return Outcome::Failure("out of memory");
    }
    flush();
    return ReadResult();
}

template <typename RowAt>
size_t TargaDecoder::DecodeUncompressed(RowAt&& row_at) const {
    const size_t bytes = BytesPerPixel();
    const auto w = static_cast<size_t>(width_);
    const auto h = static_cast<size_t>(height_);
    // A row at a time, from memory in place or read into a buffer of one row; a file that
    // ends early leaves the pixels it does not hold black.
    std::vector<uint8_t> buffer(source_.fd >= 0 ? w * bytes : 0);
    size_t decoded = 0;
    for (size_t n = 0; n < h; ++n) {
        const uint64_t at = pixel_offset_ + uint64_t{n} * w * bytes;
        const uint8_t* p = nullptr;
        size_t got = 0;
        if (source_.fd < 0) {
            const size_t start = static_cast<size_t>(std::min<uint64_t>(at, source_.bytes.size()));
            p = source_.bytes.data() + start;
            got = std::min(w * bytes, source_.bytes.size() - start);
        } else {
            p = buffer.data();
            got = source_.Read(at, buffer.data(), w * bytes);
        }
        const size_t in_row = got / bytes;
        if (in_row == 0) break;
        Colour* row = row_at(n);
        for (size_t x = 0; x < in_row; ++x, p += bytes) row[Column(x)] = PixelColour(p);
        decoded += in_row;
        if (in_row < w) break;
    }
    return decoded;
}

template <typename RowAt>
size_t TargaDecoder::DecodeRunLength(RowAt&& row_at) const {
    const size_t bytes = BytesPerPixel();
    const auto w = static_cast<size_t>(width_);
    const size_t count = w * static_cast<size_t>(height_);
    SourceBytes in(source_, pixel_offset_);
    size_t i = 0;
    auto put = [&](Colour c) {
        row_at(i / w)[Column(i % w)] = c;
        ++i;
    };
    // Decoding stops at the pixel count, even inside a packet, and at the end of the data.
    while (i < count && in.Ensure(1) == 1) {
        const uint32_t packet = in.Data()[0];
        in.Skip(1);
        const size_t run = (packet & 127) + 1;
        if (packet >= 128) {
            if (in.Ensure(bytes) < bytes) break;
            const Colour c = PixelColour(in.Data());
            in.Skip(bytes);
            for (size_t k = 0; k < run && i < count; ++k) put(c);
        } else {
            for (size_t k = 0; k < run && i < count; ++k) {
                if (in.Ensure(bytes) < bytes) return i;
                put(PixelColour(in.Data()));
                in.Skip(bytes);
            }
        }
    }
    return i;
}

}  // namespace

std::unique_ptr<ImageDecoder> MakeTargaDecoder() {
    return std::make_unique<TargaDecoder>();
}

}  // namespace glyphcast
