// PNG through libpng. libpng reports errors through png_error, which leaves by longjmp to
// the png_jmpbuf set in the calling function; every such function keeps only plain locals.
#include <png.h>
#include <algorithm>

#include <cctype>
#include <cstring>
#include <new>
#include <vector>

#include "image/band_decode.h"
#include "image/decoder.h"
#include "image/picture_buffer.h"
#include "image/png_fast_rows.h"

namespace glyphcast {

namespace {

struct PngSession {
    png_structp png;
    png_infop info;
    ByteStream* stream;
    uint8_t last_header[8];  // the last chunk header libpng read: length and type
    png_uint_32 width;
    png_uint_32 height;
    bool alpha;         // an alpha channel: stored as a 32-bit picture
    bool transparency;  // an alpha channel or a transparency chunk
    char message[128];
    bool stopped;               // an error stopped the rows' decoding
    int stopped_pass;           // the pass and row being read then
    uint64_t stored_row_bytes;  // a row's bytes as the file stores them, before any transform
    png_uint_32 stopped_row;
};

void ReadFromStream(png_structp png, png_bytep out, png_size_t length) {
    auto* s = static_cast<PngSession*>(png_get_io_ptr(png));
    if (!s->stream->ReadExactly(out, length)) png_error(png, "file cut short");
    // libpng reads each chunk's length and type as one piece of 8 bytes; the last one read
    // by png_read_info is the first IDAT's, whose data the stream stands at.
    if (length == sizeof s->last_header) std::memcpy(s->last_header, out, length);
}

[[noreturn]] void OnError(png_structp png, png_const_charp message) {
    auto* s = static_cast<PngSession*>(png_get_error_ptr(png));
    std::strncpy(s->message, message, sizeof s->message - 1);
    png_longjmp(png, 1);
}
void OnWarning(png_structp, png_const_charp) {}

// Reads the chunks before the image data and sets up the transforms. False on any error.
// Without `whole_rows`, an interlaced picture's rows come pass by pass as the file stores
// them, each holding only its pass's pixels.
bool ReadInfo(PngSession* s, bool whole_rows = true) {
    s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, s, OnError, OnWarning);
    if (s->png == nullptr) return false;
    s->info = png_create_info_struct(s->png);
    if (s->info == nullptr) return false;
    if (setjmp(png_jmpbuf(s->png)) != 0) return false;
    png_set_read_fn(s->png, s, ReadFromStream);
    // libpng asks for the image data in pieces of this size and decodes nothing of a piece
    // the file cannot fill; small pieces let a file cut short keep the rows it does hold.
    png_set_compression_buffer_size(s->png, 1024);
    png_read_info(s->png, s->info);
    s->width = png_get_image_width(s->png, s->info);
    s->height = png_get_image_height(s->png, s->info);
    s->stored_row_bytes = png_get_rowbytes(s->png, s->info);
    const int colour_type = png_get_color_type(s->png, s->info);
    const int bit_depth = png_get_bit_depth(s->png, s->info);
    s->alpha = (colour_type & PNG_COLOR_MASK_ALPHA) != 0;
    s->transparency = s->alpha || png_get_valid(s->png, s->info, PNG_INFO_tRNS) != 0;
    // Palettes become RGB; grey below 8 bits becomes 8-bit grey, and grey becomes RGB.
    if (colour_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(s->png);
    if (colour_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) {
        png_set_expand_gray_1_2_4_to_8(s->png);
    }
    if ((colour_type & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(s->png);
    // 16-bit samples keep their high byte.
    png_set_strip_16(s->png);
    if (s->transparency) {
        // Every pixel becomes R, G, B and its transparency (the alpha, inverted), which the
        // loader drops or lays on a background. A transparency chunk becomes alpha first.
        png_set_tRNS_to_alpha(s->png);
        png_set_invert_alpha(s->png);
    } else {
        // Every pixel becomes R, G, B and a zero byte, which is a Colour.
        png_set_filler(s->png, 0, PNG_FILLER_AFTER);
    }
    if (whole_rows) png_set_interlace_handling(s->png);
    png_read_update_info(s->png, s->info);
    return true;
}

// Reads every pass of every row into the picture. On damaged data it stops; what was not
// reached stays as it is (black, or an earlier pass's pixels).
void ReadRows(PngSession* s, Colour* pixels, int passes) {
    if (setjmp(png_jmpbuf(s->png)) != 0) {
        s->stopped = true;
        return;
    }
    for (int pass = 0; pass < passes; ++pass) {
        s->stopped_pass = pass;
        for (png_uint_32 y = 0; y < s->height; ++y) {
            s->stopped_row = y;
            png_read_row(s->png, reinterpret_cast<png_bytep>(pixels + size_t{y} * s->width),
                         nullptr);
        }
    }
}

// Reads the rows of a file without interlacing one at a time into the buffer and hands each
// to the sink. On damaged data it stops. libpng may fail after it has completed a row (a bad
// checksum or surplus data found while finishing the last row), and the whole-picture read
// keeps such a row; so the buffer is cleared to black before each row and the row being read
// when the error came is handed out too: complete if libpng finished it, black otherwise,
// exactly as the whole-picture read leaves it.
void StreamRows(PngSession* s, Colour* row, RowSink* sink) {
    volatile png_uint_32 y = 0;
    if (setjmp(png_jmpbuf(s->png)) != 0) {
        if (y < s->height) sink->PutRow(static_cast<int>(y), row);
        s->stopped = true;
        s->stopped_row = y;
        return;
    }
    while (y < s->height) {
        std::fill_n(row, s->width, Colour{0});
        png_read_row(s->png, reinterpret_cast<png_bytep>(row), nullptr);
        sink->PutRow(static_cast<int>(y), row);
        y = y + 1;
    }
}

// Reads the next row the file stores (of an interlaced picture read pass by pass: the next
// row of the current pass, at the start of `row`) into `row`, a whole row's width, cleared
// first: libpng copies a whole row's bytes even for a pass's shorter row. False when libpng
// failed: the row then holds what libpng finished before it failed, the whole row or nothing
// (see StreamRows).
bool ReadStoredRow(PngSession* s, Colour* row) {
    std::fill_n(row, s->width, Colour{0});
    if (setjmp(png_jmpbuf(s->png)) != 0) return false;
    png_read_row(s->png, reinterpret_cast<png_bytep>(row), nullptr);
    return true;
}

// The seven passes of an interlaced picture: pass p holds the pixels whose row is
// PNG_PASS_START_ROW(p) plus a multiple of PNG_PASS_ROW_OFFSET(p) and whose column is
// PNG_PASS_START_COL(p) plus a multiple of PNG_PASS_COL_OFFSET(p). A pass without columns or
// rows stores nothing.
constexpr int kAdam7Passes = 7;

png_uint_32 StoredRowsOfPass(png_uint_32 width, png_uint_32 height, int pass) {
    return PNG_PASS_COLS(width, pass) == 0 ? 0 : PNG_PASS_ROWS(height, pass);
}

bool RowInPass(png_uint_32 y, int pass) {
    const png_uint_32 start = PNG_PASS_START_ROW(pass);
    return y >= start && (y - start) % PNG_PASS_ROW_OFFSET(pass) == 0;
}

// A reading of an interlaced file of its own that hands out the rows of one pass in turn.
class PassReading {
  public:
    PassReading() : session_(new PngSession{}) {}
    ~PassReading() {
        if (session_->png != nullptr) {
            png_destroy_read_struct(&session_->png, &session_->info, nullptr);
        }
    }
    PassReading(const PassReading&) = delete;
    PassReading& operator=(const PassReading&) = delete;

    // Reads `stream` up to the pass's first row, decoding and dropping the rows of the passes
    // stored before it. False when the file does not get there (damage before the pass ends
    // the pass too, as it ends the whole decode) or libpng's rows are not four bytes a pixel.
    bool Open(std::unique_ptr<ByteStream> stream, int pass) {
        stream_ = std::move(stream);
        if (!stream_) return false;
        session_->stream = stream_.get();
        if (!ReadInfo(session_.get(), false)) return false;
        const png_uint_32 width = session_->width;
        if (png_get_rowbytes(session_->png, session_->info) != size_t{width} * 4) return false;
        pass_ = pass;
        columns_ = PNG_PASS_COLS(width, pass);
        if (columns_ == 0) return false;
        try {
            row_.resize(width);
            for (int before = 0; before < pass; ++before) {
                const png_uint_32 rows = StoredRowsOfPass(width, session_->height, before);
                for (png_uint_32 i = 0; i < rows; ++i) {
                    if (!ReadStoredRow(session_.get(), row_.data())) return false;
                }
            }
        } catch (const std::bad_alloc&) {
            return false;
        }
        reading_ = true;
        return true;
    }
    // Reads the pass's next row and lays its pixels into `picture_row`, a row of the whole
    // picture. Once libpng has failed, nothing more is read.
    void PutNextRow(Colour* picture_row) {
        if (!reading_) return;
        reading_ = ReadStoredRow(session_.get(), row_.data());
        if (!reading_) {
            failed_row_ = rows_read_;
            // libpng moves past the last pass only once the row is complete, and then checks
            // the end of the image data.
            failed_finishing_ = png_get_current_pass_number(session_->png) >= kAdam7Passes;
        }
        ++rows_read_;
        const png_uint_32 start = PNG_PASS_START_COL(pass_);
        const png_uint_32 step = PNG_PASS_COL_OFFSET(pass_);
        for (png_uint_32 i = 0; i < columns_; ++i) picture_row[start + i * step] = row_[i];
    }
    int ReadError() const { return stream_ ? stream_->Error() : 0; }
    // The pass's row (counted within the pass) libpng failed on, or -1.
    int64_t FailedRow() const { return failed_row_; }
    // Whether libpng failed after the pass's last row, on what follows the image data.
    bool FailedFinishing() const { return failed_finishing_; }

  private:
    std::unique_ptr<PngSession> session_;
    std::unique_ptr<ByteStream> stream_;
    std::vector<Colour> row_;
    int pass_ = 0;
    png_uint_32 columns_ = 0;  // the pass's pixels in a row
    bool reading_ = false;
    int64_t rows_read_ = 0;
    int64_t failed_row_ = -1;
    bool failed_finishing_ = false;
};

class PngDecoder final : public ImageDecoder {
  public:
    PngDecoder() : session_(new PngSession{}) {}
    ~PngDecoder() override {
        if (session_->png != nullptr) {
            png_destroy_read_struct(&session_->png, &session_->info, nullptr);
        }
    }
    PngDecoder(const PngDecoder&) = delete;
    PngDecoder& operator=(const PngDecoder&) = delete;

    ProbeResult Probe(Bytes file) override {
        if (file.size() < 8 || png_sig_cmp(file.data(), 0, 8) != 0) {
            return ProbeResult::kNotThisFormat;
        }
        memory_ = std::make_unique<MemoryStream>(file);
        return ProbeStream(*memory_);
    }
    ProbeResult ProbeStream(ByteStream& stream) override {
        session_->stream = &stream;
        if (!ReadInfo(session_.get())) {
            refusal_ = "damaged PNG file: " + LibraryMessage(session_->message);
            return ProbeResult::kNotThisFormat;
        }
        // A picture the pixel budget refuses is reported as such by the loader.
        if (CheckPictureSize(session_->width, session_->height)) {
            if (Outcome work = CheckDecodeWork("PNG file", InflatedBytes()); !work) {
                refusal_ = work.reason();
                return ProbeResult::kNotThisFormat;
            }
        }
        return session_->alpha ? ProbeResult::kColour32 : ProbeResult::kColour24;
    }
    int64_t Width() const override { return session_->width; }
    int64_t Height() const override { return session_->height; }
    AlphaForm Alpha() const override {
        return session_->transparency ? AlphaForm::kStraight : AlphaForm::kNone;
    }
    void Decode(const Raster& target) override {
        // The transforms must have produced exactly four bytes per pixel; anything else
        // would write past the rows.
        if (png_get_rowbytes(session_->png, session_->info) != size_t{session_->width} * 4 ||
            static_cast<png_uint_32>(target.width) != session_->width ||
            static_cast<png_uint_32>(target.height) != session_->height) {
            return;
        }
        const int passes =
            png_get_interlace_type(session_->png, session_->info) == PNG_INTERLACE_ADAM7
                ? PNG_INTERLACE_ADAM7_PASSES
                : 1;
        ReadRows(session_.get(), target.pixels, passes);
        // Rows are whole once the last pass has been over them; before that every row after
        // the damage lacks a pass or more.
        if (session_->stopped) {
            const bool last_pass = session_->stopped_pass == passes - 1;
            NoteDamage(last_pass ? session_->stopped_row : 0, passes == 1);
        }
    }
    Outcome DecodeRows(RowSink& sink) override {
        if (png_get_interlace_type(session_->png, session_->info) == PNG_INTERLACE_ADAM7) {
            return DecodeInterlacedRows(sink);
        }
        if (png_get_rowbytes(session_->png, session_->info) != size_t{session_->width} * 4) {
            return Outcome::Success();
        }
        std::vector<Colour> row;
        try {
            row.resize(session_->width);
        } catch (const std::bad_alloc&) {
            return Outcome::Failure("out of memory");
        }
        StreamRows(session_.get(), row.data(), &sink);
        if (session_->stopped) NoteDamage(session_->stopped_row);
        return Outcome::Success();
    }

    bool DecodesRowsFast() const override {
        const PngSession& s = *session_;
        if (s.png == nullptr || s.info == nullptr ||
            std::memcmp(s.last_header + 4, "IDAT", 4) != 0) {
            return false;
        }
        const int colour_type = png_get_color_type(s.png, s.info);
        // The second thread pays only for large pictures.
        return WorthTwoThreads(s.width, s.height) &&
               png_get_interlace_type(s.png, s.info) == PNG_INTERLACE_NONE &&
               png_get_bit_depth(s.png, s.info) == 8 &&
               ((colour_type == PNG_COLOR_TYPE_RGB && !s.transparency) ||
                colour_type == PNG_COLOR_TYPE_RGB_ALPHA);
    }
    bool DecodeRowsFast(RowSink& sink) override {
        if (!DecodesRowsFast()) return false;
        const PngSession& s = *session_;
        const uint32_t length = uint32_t{s.last_header[0]} << 24 |
                                uint32_t{s.last_header[1]} << 16 | uint32_t{s.last_header[2]} << 8 |
                                uint32_t{s.last_header[3]};
        const PngFastLayout layout{s.width, s.height, s.alpha};
        return DecodePngRowsFast(*s.stream, length, layout, sink);
    }

  private:
    // The bytes of decompressed data a decode works through: every stored row with its
    // filter byte, at the file's own depth and channels. An interlaced picture read row by
    // row is read again for each pass (see DecodeInterlacedRows): about twice over.
    uint64_t InflatedBytes() const {
        const uint64_t row = session_->stored_row_bytes + 1;
        const bool interlaced =
            png_get_interlace_type(session_->png, session_->info) == PNG_INTERLACE_ADAM7;
        return row * session_->height * (interlaced ? 2 : 1);
    }

    // An interlaced picture is complete only after its last pass. Rather than hold it whole,
    // each pass is read by a reading of the file of its own, which first decodes and drops the
    // passes stored before it (all but the last 1/64 of the data once more in all); each row
    // of the picture then takes the next row of every pass that has pixels in it.
    Outcome DecodeInterlacedRows(RowSink& sink) {
        const png_uint_32 width = session_->width;
        const png_uint_32 height = session_->height;
        std::vector<Colour> row;
        std::unique_ptr<PassReading> passes[kAdam7Passes];
        try {
            row.resize(width);
            for (int pass = 0; pass < kAdam7Passes; ++pass) {
                if (StoredRowsOfPass(width, height, pass) == 0) continue;
                passes[pass] = std::make_unique<PassReading>();
                // A reading that cannot be had leaves its pass black, as damage would.
                if (!passes[pass]->Open(session_->stream->Restart(), pass)) passes[pass].reset();
            }
        } catch (const std::bad_alloc&) {
            return Outcome::Failure("out of memory");
        }
        for (png_uint_32 y = 0; y < height; ++y) {
            std::fill(row.begin(), row.end(), Colour{0});
            for (int pass = 0; pass < kAdam7Passes; ++pass) {
                if (passes[pass] && RowInPass(y, pass)) passes[pass]->PutNextRow(row.data());
            }
            sink.PutRow(static_cast<int>(y), row.data());
        }
        // As the whole-picture read tells it: the first pass the damage stops, and rows whole
        // only up to the damage in the last pass. That read goes over every row in every pass
        // and meets an error after the image data while it reads the last row of the last.
        for (int pass = 0; pass < kAdam7Passes; ++pass) {
            if (StoredRowsOfPass(width, height, pass) == 0) continue;
            if (passes[pass] && passes[pass]->FailedFinishing()) {
                NoteDamage(height - 1, false);
                break;
            }
            if (!passes[pass] || passes[pass]->FailedRow() >= 0) {
                const int64_t failed = passes[pass] ? passes[pass]->FailedRow() : 0;
                const bool last = pass == kAdam7Passes - 1;
                NoteDamage(last ? PNG_PASS_START_ROW(pass) + failed * PNG_PASS_ROW_OFFSET(pass) : 0,
                           false);
                break;
            }
        }
        // A read that failed part way is reported, not taken for the end of the file.
        for (const std::unique_ptr<PassReading>& pass : passes) {
            if (pass && pass->ReadError() != 0) {
                return Outcome::Failure(FileErrorReason(pass->ReadError()));
            }
        }
        return Outcome::Success();
    }

    std::unique_ptr<PngSession> session_;
    std::unique_ptr<MemoryStream> memory_;
};

}  // namespace

std::unique_ptr<ImageDecoder> MakePngDecoder() {
    return std::make_unique<PngDecoder>();
}

}  // namespace glyphcast
