#include "image/bmp_reader.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "image/file_source.h"

namespace glyphcast {

namespace {

static_assert(std::endian::native == std::endian::little,
              "pixels are written as bytes R, G, B, 0 and read back as 0x00BBGGRR");

constexpr uint32_t kRgb = 0;
constexpr uint32_t kRle8 = 1;
constexpr uint32_t kRle4 = 2;
constexpr uint32_t kBitFields = 3;
constexpr uint32_t kAlphaBitFields = 6;

constexpr size_t kFileHeaderSize = 14;

Outcome Damaged(const std::string& what) {
    return Outcome::Failure("damaged bitmap file: " + what);
}
Outcome Unsupported(const std::string& what) {
    return Outcome::Failure("unsupported bitmap file: " + what);
}

// How one colour channel sits in a 16- or 32-bit pixel.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    explicit Channel(uint32_t m = 0) : mask(m) {
        if (mask == 0) return;
        shift = std::countr_zero(mask);
        bits = 32 - std::countl_zero(mask) - shift;
    }
    // A field narrower than 8 bits is moved to the top of the byte (a 5-bit 31 becomes 248,
    // as a 16-bit Targa pixel does); a wider one keeps its top 8 bits.
    uint32_t Extract(uint32_t pixel) const {
        if (bits == 0) return 0;
        const uint32_t value = (pixel & mask) >> shift;
        return bits <= 8 ? value << (8 - bits) : value >> (bits - 8);
    }
};

// Everything the headers say, after validation.
struct BitmapLayout {
    int64_t width = 0;
    int64_t height = 0;  // always positive; top_down says where the first row goes
    bool top_down = false;
    uint32_t bits = 0;
    uint32_t compression = kRgb;
    size_t pixel_offset = 0;
    Channel red, green, blue;
    Colour palette[256] = {};
};

// `in` holds the file's first bytes (all that the headers and the palette can reach) and
// `file_size` is the size of the whole file.
Outcome ReadHeaders(const ByteReader& in, uint64_t file_size, BitmapLayout& layout) {
    uint32_t offset = 0;
    uint32_t header_size = 0;
    if (!in.U32(10, offset) || !in.U32(kFileHeaderSize, header_size)) {
        return Damaged("file too short for its headers");
    }
    const size_t info = kFileHeaderSize;
    uint32_t planes = 0;
    uint32_t colours_used = 0;
    size_t palette_entry = 4;
    if (header_size == 12) {
        // The OS/2 core header: 16-bit unsigned sizes, always bottom-up, no compression.
        uint32_t w = 0;
        uint32_t h = 0;
        if (!in.U16(info + 4, w) || !in.U16(info + 6, h) || !in.U16(info + 8, planes) ||
            !in.U16(info + 10, layout.bits)) {
            return Damaged("file too short for its headers");
        }
        layout.width = w;
        layout.height = h;
        palette_entry = 3;
    } else if (header_size == 40 || header_size == 52 || header_size == 56 || header_size == 108 ||
               header_size == 124) {
        int32_t w = 0;
        int32_t h = 0;
        if (!in.Has(info, header_size) || !in.S32(info + 4, w) || !in.S32(info + 8, h) ||
            !in.U16(info + 12, planes) || !in.U16(info + 14, layout.bits) ||
            !in.U32(info + 16, layout.compression) || !in.U32(info + 32, colours_used)) {
            return Damaged("file too short for its headers");
        }
        layout.width = w;
        // A negative height marks a top-down file; 64 bits keep INT_MIN from wrapping.
        layout.height = h < 0 ? -int64_t{h} : int64_t{h};
        layout.top_down = h < 0;
    } else {
        return Unsupported("header of " + std::to_string(header_size) + " bytes");
    }

    const uint32_t bits = layout.bits;
    const uint32_t compression = layout.compression;
    if (planes != 1) return Damaged("planes must be 1, not " + std::to_string(planes));
    if (layout.width < 1) return Damaged("width " + std::to_string(layout.width));
    if (layout.height < 1) return Damaged("height 0");
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 &&
        bits != 32) {
        return Unsupported(std::to_string(bits) + " bits per pixel");
    }
    const bool rle = compression == kRle8 || compression == kRle4;
    const bool fields = compression == kBitFields || compression == kAlphaBitFields;
    if (compression == kRle8 && bits != 8) return Damaged("RLE8 needs 8 bits per pixel");
    if (compression == kRle4 && bits != 4) return Damaged("RLE4 needs 4 bits per pixel");
    if (fields && bits != 16 && bits != 32) return Damaged("bit fields need 16 or 32 bits");
    if (compression != kRgb && !rle && !fields) {
        return Unsupported("compression " + std::to_string(compression));
    }
    if (rle && layout.top_down) return Damaged("run-length data cannot be top-down");
    if (offset >= file_size) return Damaged("pixel data outside the file");
    layout.pixel_offset = offset;

    // Colour masks: after the 40-byte header for bit fields, inside the larger headers.
    if (fields) {
        const size_t masks = info + 40;
        uint32_t r = 0;
        uint32_t g = 0;
        uint32_t b = 0;
        if (!in.U32(masks, r) || !in.U32(masks + 4, g) || !in.U32(masks + 8, b)) {
            return Damaged("file too short for its colour masks");
        }
        if (bits == 16) {
            r &= 0xFFFF;
            g &= 0xFFFF;
            b &= 0xFFFF;
        }
        layout.red = Channel(r);
        layout.green = Channel(g);
        layout.blue = Channel(b);
    } else if (bits == 16) {
        layout.red = Channel(0x7C00);
        layout.green = Channel(0x03E0);
        layout.blue = Channel(0x001F);
    } else if (bits == 32) {
        layout.red = Channel(0x00FF0000);
        layout.green = Channel(0x0000FF00);
        layout.blue = Channel(0x000000FF);
    }

    // The palette follows the headers (and the masks of a 40-byte bit-field header) and ends
    // where the pixel data begins. Entries past the 2^bits an index can reach are never
    // used, and a palette shorter than that (as OS/2 files often have) is read as far as it
    // goes; indices past its end read black.
    if (bits <= 8) {
        const size_t start = info + header_size + (fields && header_size == 40 ? 12 : 0);
        if (layout.pixel_offset < start + palette_entry) {
            return Damaged("no room for the palette");
        }
        const size_t room = (layout.pixel_offset - start) / palette_entry;
        const uint32_t reachable = 1u << bits;
        uint32_t count = (colours_used == 0 || colours_used > reachable) ? reachable : colours_used;
        if (count > room) count = static_cast<uint32_t>(room);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t b = 0;
            uint32_t g = 0;
            uint32_t r = 0;
            const size_t at = start + i * palette_entry;
            if (!in.U8(at, b) || !in.U8(at + 1, g) || !in.U8(at + 2, r)) {
                return Damaged("palette cut short");
            }
            layout.palette[i] = MakeColour(r, g, b);
        }
    }
    return Outcome::Success();
}

// The destination row of file row `n` (rows are stored bottom-up unless top_down).
Colour* DestinationRow(const Raster& r, const BitmapLayout& layout, int64_t n) {
    return r.Row(static_cast<int>(layout.top_down ? n : layout.height - 1 - n));
}

uint64_t RowStride(const BitmapLayout& layout) {
    return ((static_cast<uint64_t>(layout.width) * layout.bits + 31) / 32) * 4;
}

// The bytes of an uncompressed row's pixels, without its padding. Sizes are checked already,
// so the products stay far below 2^64.
uint64_t RowBytes(const BitmapLayout& layout) {
    return (static_cast<uint64_t>(layout.width) * layout.bits + 7) / 8;
}

// The first bytes of a file that the headers and the palette can reach: 14 + 124 bytes of
// headers, 12 of masks and 256 entries of 4 bytes, rounded up.
constexpr size_t kHeadBytes = 2048;

// Decodes one uncompressed file row into a row of Colours.
void DecodeRow(const uint8_t* src, const BitmapLayout& layout, Colour* dst) {
    const auto width = static_cast<size_t>(layout.width);
    const uint32_t bits = layout.bits;
    switch (bits) {
        case 24:
            for (size_t x = 0; x < width; ++x, src += 3) {
                dst[x] = MakeColour(src[2], src[1], src[0]);
            }
            break;
        case 32:
            for (size_t x = 0; x < width; ++x, src += 4) {
                const uint32_t p = static_cast<uint32_t>(src[0]) | src[1] << 8 | src[2] << 16 |
                                   static_cast<uint32_t>(src[3]) << 24;
                dst[x] = MakeColour(layout.red.Extract(p), layout.green.Extract(p),
                                    layout.blue.Extract(p));
            }
            break;
        case 16:
            for (size_t x = 0; x < width; ++x, src += 2) {
                const uint32_t p = static_cast<uint32_t>(src[0]) | src[1] << 8;
                dst[x] = MakeColour(layout.red.Extract(p), layout.green.Extract(p),
                                    layout.blue.Extract(p));
            }
            break;
        default: {
            // 1, 2, 4 or 8 bits: palette indices packed from the most significant bit.
            const uint32_t mask = (1u << bits) - 1;
            for (size_t x = 0; x < width; ++x) {
                const size_t bit = x * bits;
                const uint32_t index = (src[bit / 8] >> (8 - bits - bit % 8)) & mask;
                dst[x] = layout.palette[index];
            }
            break;
        }
    }
}

// Run-length data (RLE8, RLE4): stops at the end-of-bitmap code, at the end of the data or
// below the last row; pixels past the right edge are dropped and pixels skipped by a delta
// or an early end of line stay black. row_at(n) gives the row of file row n (counted from the
// bottom); n never decreases from one call to the next. Returns the file row the data ran
// out in before its end-of-bitmap code, or -1 when it did not.
template <typename RowAt>
int64_t DecodeRunLength(const FileSource& source, const BitmapLayout& layout, RowAt&& row_at) {
    const bool four = layout.compression == kRle4;
    SourceBytes in(source, layout.pixel_offset);
    int64_t x = 0;
    int64_t n = 0;  // file row, counted from the bottom
    auto put = [&](uint32_t index) {
        if (x < layout.width && n < layout.height) row_at(n)[x] = layout.palette[index];
        ++x;
    };
    while (n < layout.height && in.Ensure(2) == 2) {
        const uint32_t count = in.Data()[0];
        const uint32_t value = in.Data()[1];
        in.Skip(2);
        if (count > 0) {
            for (uint32_t i = 0; i < count; ++i) {
                put(four ? ((i % 2 == 0) ? value >> 4 : value & 15) : value);
            }
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++n;
        } else if (value == 1) {  // end of bitmap
            return -1;
        } else if (value == 2) {  // delta: move right and up
            if (in.Ensure(2) < 2) return n;
            x += in.Data()[0];
            n += in.Data()[1];
            in.Skip(2);
        } else {  // absolute run of `value` pixels, padded to a 16-bit boundary
            const size_t bytes = four ? (value + 1) / 2 : value;
            const size_t padded = (bytes + 1) & ~size_t{1};
            const size_t present = in.Ensure(padded);
            if (present < bytes) return n;
            const uint8_t* p = in.Data();
            for (uint32_t i = 0; i < value; ++i) {
                put(four ? ((i % 2 == 0) ? p[i / 2] >> 4 : p[i / 2] & 15) : p[i]);
            }
            in.Skip(present);
        }
    }
    return n < layout.height ? n : -1;
}

class BitmapReader final : public BitmapDecoder {
  public:
    ProbeResult Probe(Bytes file) override {
        source_ = FileSource{file, -1, file.size()};
        return ProbeHead(file.first(std::min(file.size(), kHeadBytes)));
    }
    ProbeResult ProbeFile(int fd, uint64_t size) override {
        source_ = FileSource{Bytes(), fd, size};
        uint8_t head[kHeadBytes];
        const size_t got =
            source_.Read(0, head, static_cast<size_t>(std::min<uint64_t>(size, kHeadBytes)));
        if (source_.error != 0) {
            refusal_ = FileErrorReason(source_.error);
            return ProbeResult::kNotThisFormat;
        }
        return ProbeHead(Bytes(head, got));
    }
    int64_t Width() const override { return layout_.width; }
    int64_t Height() const override { return layout_.height; }
    int PictureDepth() const override {
        return layout_.bits > 8 ? static_cast<int>(layout_.bits) : 32;
    }
    RowOrder StreamOrder() const override {
        return layout_.top_down ? RowOrder::kTopDown : RowOrder::kBottomUp;
    }

    void Decode(const Raster& out) override {
        if (!probed_ || out.width != layout_.width || out.height != layout_.height) return;
        if (RunLength()) {
            NoteDataEnd(DecodeRunLength(
                source_, layout_, [&](int64_t n) { return DestinationRow(out, layout_, n); }));
            return;
        }
        std::vector<uint8_t> buffer;
        for (int64_t n = 0; n < layout_.height; ++n) {
            const uint8_t* bytes = FileRow(n, buffer);
            if (bytes == nullptr) return NoteDataEnd(n);
            DecodeRow(bytes, layout_, DestinationRow(out, layout_, n));
        }
    }

    // File rows come in file order: from the bottom unless the file is top-down.
    Outcome DecodeRows(RowSink& sink) override {
        if (!probed_) return Outcome::Success();
        std::vector<Colour> row;
        try {
            row.resize(static_cast<size_t>(layout_.width));
        } catch (const std::bad_alloc&) {
            return Outcome::Failure("out of memory");
        }
        auto picture_row = [&](int64_t n) {
            return static_cast<int>(layout_.top_down ? n : layout_.height - 1 - n);
        };
        if (RunLength()) {
            // Pixels land in one row at a time; a row is handed out once the data moves past
            // it. Rows the data never reaches are not handed out at all.
            int64_t current = -1;
            auto flush = [&] {
                if (current >= 0) sink.PutRow(picture_row(current), row.data());
            };
            NoteDataEnd(DecodeRunLength(source_, layout_, [&](int64_t n) {
                if (n != current) {
                    flush();
                    std::fill(row.begin(), row.end(), 0u);
                    current = n;
                }
                return row.data();
            }));
            flush();
            return ReadResult();
        }
        std::vector<uint8_t> buffer;
        try {
            for (int64_t n = 0; n < layout_.height; ++n) {
                const uint8_t* bytes = FileRow(n, buffer);
                if (bytes == nullptr) {
                    NoteDataEnd(n);
                    break;
                }
                DecodeRow(bytes, layout_, row.data());
                sink.PutRow(picture_row(n), row.data());
            }
        } catch (const std::bad_alloc&) {
            return Outcome::Failure("out of memory");
        }
        return ReadResult();
    }

  private:
    // Validates the headers found in `head`, the file's first bytes (see kHeadBytes).
    ProbeResult ProbeHead(Bytes head) {
        const ByteReader in(head);
        Outcome checked = Outcome::Success();
        if (head.size() < 2 || head[0] != 'B' || head[1] != 'M') {
            checked = Damaged("no \"BM\" signature");
        }
        if (checked) checked = ReadHeaders(in, source_.size, layout_);
        if (checked) checked = CheckPictureSize(layout_.width, layout_.height);
        if (!checked) {
            refusal_ = checked.reason();
            return ProbeResult::kNotThisFormat;
        }
        probed_ = true;
        return layout_.bits == 32 ? ProbeResult::kColour32 : ProbeResult::kColour24;
    }

    bool RunLength() const { return layout_.compression == kRle8 || layout_.compression == kRle4; }
    // Data that ends early leaves the file rows from `row` on black.
    void NoteDataEnd(int64_t row) {
        if (row >= 0) NoteDamage(row);
    }

    // The bytes of uncompressed file row n: in place when the file is in memory, else read
    // into `buffer`. Null when the file does not hold all the row's pixels (it is cut short,
    // shrank since the probe, or a read failed): the rows from there on are the file's loss.
    const uint8_t* FileRow(int64_t n, std::vector<uint8_t>& buffer) const {
        const uint64_t at = layout_.pixel_offset + RowStride(layout_) * static_cast<uint64_t>(n);
        const auto count = static_cast<size_t>(RowBytes(layout_));
        if (source_.fd < 0) {
            if (at > source_.bytes.size() || count > source_.bytes.size() - at) return nullptr;
            return source_.bytes.data() + at;
        }
        if (buffer.size() < count) buffer.resize(count);
        return source_.Read(at, buffer.data(), count) == count ? buffer.data() : nullptr;
    }

    // A read that failed part way is reported, not taken for the end of the file.
    Outcome ReadResult() const {
        if (source_.error != 0) return Outcome::Failure(FileErrorReason(source_.error));
        return Outcome::Success();
    }

    FileSource source_;
    BitmapLayout layout_;
    bool probed_ = false;
};

}  // namespace

std::unique_ptr<BitmapDecoder> MakeBitmapDecoder() {
    return std::make_unique<BitmapReader>();
}

Outcome ReadBitmapFile(Bytes file, PictureBuffer& picture, int& depth) {
    picture = PictureBuffer{};
    BitmapReader reader;
    if (reader.Probe(file) == ProbeResult::kNotThisFormat) {
        return Outcome::Failure(reader.Refusal());
    }
    PictureBuffer pixels;
    if (Outcome size = AllocatePicture(reader.Width(), reader.Height(), pixels); !size) return size;
    reader.Decode(pixels.View());
    picture = std::move(pixels);
    depth = reader.PictureDepth();
    return Outcome::Success();
}

}  // namespace glyphcast
