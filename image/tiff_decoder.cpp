// TIFF through libtiff's RGBA reader, from memory. libtiff's messages go to handlers of our
// own that drop them; the reader's errors show as rows left black. Pictures in strips of
// interleaved samples are read by a strip loop of our own that hands each strip to the
// reader's conversion routine, so the whole read and the row-by-row read are one code path.
#include <tiffio.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "image/decoder.h"
#include "image/picture_buffer.h"

namespace glyphcast {

namespace {

constexpr uint16_t kOldStyleJpeg = 6;
constexpr uint16_t kOldStyleDeflate = 32946;

struct MemoryFile {
    const uint8_t* data = nullptr;
    toff_t size = 0;
    toff_t position = 0;
};

tmsize_t ReadProc(thandle_t handle, void* out, tmsize_t length) {
    auto* f = static_cast<MemoryFile*>(handle);
    if (length <= 0 || f->position >= f->size) return 0;
    const toff_t count = std::min<toff_t>(static_cast<toff_t>(length), f->size - f->position);
    std::memcpy(out, f->data + f->position, count);
    f->position += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) {
    return 0;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    auto* f = static_cast<MemoryFile*>(handle);
    int64_t base = 0;
    if (whence == SEEK_CUR) base = static_cast<int64_t>(f->position);
    if (whence == SEEK_END) base = static_cast<int64_t>(f->size);
    // Offsets arrive as unsigned values; a backwards seek is a wrapped negative number.
    const int64_t target = base + static_cast<int64_t>(offset);
    if (target < 0) return static_cast<toff_t>(-1);
    f->position = static_cast<toff_t>(target);
    return f->position;
}

int CloseProc(thandle_t) {
    return 0;
}
toff_t SizeProc(thandle_t handle) {
    return static_cast<MemoryFile*>(handle)->size;
}

int MapProc(thandle_t handle, void** base, toff_t* size) {
    auto* f = static_cast<MemoryFile*>(handle);
    *base = const_cast<uint8_t*>(f->data);
    *size = f->size;
    return 1;
}
void UnmapProc(thandle_t, void*, toff_t) {}

// libtiff's messages are dropped; an error also marks the strip or tile being read as failed.
int Silence(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}
int NoteError(TIFF*, void* failed, const char*, const char*, va_list) {
    *static_cast<bool*>(failed) = true;
    return 1;
}

// The RGBA reader, told not to stop at errors (so that the strips after a damaged one still
// show), hands a strip or tile it failed to read to its put routine all the same, holding
// whatever its buffer held before: the previous strip's pixels. These routines stand in
// front of libtiff's own and put black instead, so every part the reader could not decode
// stays black. The image state comes first, so libtiff's pointer to it points to the whole.
struct RgbaReader {
    TIFFRGBAImage image;
    tileContigRoutine contig;
    tileSeparateRoutine separate;
    bool* failed;
    int* put_count;
    bool* put_black;  // set when a strip or tile was put black
};

// Black as the reader writes it, opaque: 0xAABBGGRR.
constexpr uint32_t kOpaqueBlack = 0xFF000000u;

void PutBlack(uint32_t* cp, uint32_t w, uint32_t h, int32_t toskew) {
    for (; h > 0; --h) {
        std::fill_n(cp, w, kOpaqueBlack);
        cp += w;
        cp += toskew;
    }
}

void PutContig(TIFFRGBAImage* img, uint32_t* cp, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
               int32_t fromskew, int32_t toskew, unsigned char* pp) {
    auto* reader = reinterpret_cast<RgbaReader*>(img);
    ++*reader->put_count;
    if (*reader->failed) {
        *reader->failed = false;
        *reader->put_black = true;
        PutBlack(cp, w, h, toskew);
        return;
    }
    reader->contig(img, cp, x, y, w, h, fromskew, toskew, pp);
}

void PutSeparate(TIFFRGBAImage* img, uint32_t* cp, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                 int32_t fromskew, int32_t toskew, unsigned char* r, unsigned char* g,
                 unsigned char* b, unsigned char* a) {
    auto* reader = reinterpret_cast<RgbaReader*>(img);
    ++*reader->put_count;
    if (*reader->failed) {
        *reader->failed = false;
        *reader->put_black = true;
        PutBlack(cp, w, h, toskew);
        return;
    }
    reader->separate(img, cp, x, y, w, h, fromskew, toskew, r, g, b, a);
}

class TiffDecoder final : public ImageDecoder {
  public:
    ~TiffDecoder() override {
        if (tiff_ != nullptr) TIFFClose(tiff_);
    }

    ProbeResult Probe(Bytes file) override {
        // The two byte-order marks, "II" and "MM", are all libtiff would accept.
        if (file.size() < 8 ||
            !((file[0] == 'I' && file[1] == 'I') || (file[0] == 'M' && file[1] == 'M'))) {
            return ProbeResult::kNotThisFormat;
        }
        memory_ = MemoryFile{file.data(), file.size(), 0};
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        if (options == nullptr) return ProbeResult::kNotThisFormat;
        TIFFOpenOptionsSetErrorHandlerExtR(options, NoteError, &failed_);
        TIFFOpenOptionsSetWarningHandlerExtR(options, Silence, nullptr);
        // No single buffer larger than a picture of the pixel budget can need.
        TIFFOpenOptionsSetMaxSingleMemAlloc(
            options, static_cast<tmsize_t>(std::min<uint64_t>(LibraryMemoryLimit(), INT64_MAX)));
        tiff_ = TIFFClientOpenExt("memory", "rm", &memory_, ReadProc, WriteProc, SeekProc,
                                  CloseProc, SizeProc, MapProc, UnmapProc, options);
        TIFFOpenOptionsFree(options);
        if (tiff_ == nullptr) {
            refusal_ = "damaged TIFF file";
            return ProbeResult::kNotThisFormat;
        }
        uint16_t compression = COMPRESSION_NONE;
        TIFFGetFieldDefaulted(tiff_, TIFFTAG_COMPRESSION, &compression);
        if (compression == kOldStyleJpeg || compression == kOldStyleDeflate) {
            refusal_ =
                "unsupported TIFF file: old-style compression " + std::to_string(compression);
            return ProbeResult::kNotThisFormat;
        }
        uint32_t width = 0;
        uint32_t height = 0;
        TIFFGetField(tiff_, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff_, TIFFTAG_IMAGELENGTH, &height);
        width_ = width;
        height_ = height;
        // A layout the RGBA reader cannot handle at all would only ever give a black
        // picture; it is refused here instead, with libtiff's reason. Its set-up also says
        // whether the picture has alpha and how it is oriented.
        char reason[1024] = {};
        TIFFRGBAImage image{};
        if (TIFFRGBAImageBegin(&image, tiff_, 0, reason) == 0) {
            refusal_ = "unsupported TIFF file: " + LibraryMessage(reason);
            return ProbeResult::kNotThisFormat;
        }
        alpha_ = image.alpha != 0;
        contiguous_ = image.isContig != 0;
        orientation_ = image.orientation;
        TIFFRGBAImageEnd(&image);
        // A strip is decoded whole into a buffer of its own. (A picture the pixel budget
        // refuses is reported as such by the loader.)
        if (ReadsStrips() && CheckPictureSize(width_, height_)) {
            if (Outcome memory = CheckDecodeMemory(
                    "TIFF file with strips of " + std::to_string(Layout().strip_rows) + " rows",
                    Layout().BufferBytes());
                !memory) {
                refusal_ = memory.reason();
                return ProbeResult::kNotThisFormat;
            }
        }
        return ProbeResult::kColour32;
    }
    int64_t Width() const override { return width_; }
    int64_t Height() const override { return height_; }
    int Orientation() const override { return orientation_; }
    // The RGBA reader multiplies the colours by the alpha, whichever kind the file holds.
    AlphaForm Alpha() const override {
        return alpha_ ? AlphaForm::kPremultiplied : AlphaForm::kNone;
    }
    void Decode(const Raster& target) override {
        if (tiff_ == nullptr || target.width != width_ || target.height != height_) return;
        const size_t count = static_cast<size_t>(target.width) * static_cast<size_t>(target.height);
        // With alpha, what the reader never reaches must read as opaque black too.
        if (alpha_) std::fill_n(target.pixels, count, kOpaqueBlack);
        if (ReadsStrips()) {
            ReadStrips([&target](int y, int) { return target.Row(y); }, [](int, int) {});
        } else {
            RgbaReader reader{};
            char message[1024] = {};
            if (TIFFRGBAImageBegin(&reader.image, tiff_, 0, message) != 0) {
                // Asked for the rows as stored, the first one on top, and not stopping at the
                // first error. Asking for the stored orientation keeps the reader from flipping
                // anything: the loader turns the picture, for all eight values alike (the
                // reader alone would only flip, and get the quarter turns wrong).
                reader.image.req_orientation = reader.image.orientation;
                HookPut(reader);
                TIFFRGBAImageGet(&reader.image, target.pixels, static_cast<uint32_t>(target.width),
                                 static_cast<uint32_t>(target.height));
                TIFFRGBAImageEnd(&reader.image);
            }
        }
        ToColours(target.pixels, count);
        TIFFClose(tiff_);
        tiff_ = nullptr;
    }

    // Strips of interleaved samples go to the sink one strip at a time; other layouts are
    // read whole and then handed out.
    Outcome DecodeRows(RowSink& sink) override {
        if (!ReadsStrips()) return ImageDecoder::DecodeRows(sink);
        const auto width = static_cast<size_t>(width_);
        std::vector<uint32_t> band;
        ReadStrips(
            [&band, width](int, int rows) -> uint32_t* {
                try {
                    band.resize(width * static_cast<size_t>(rows));
                } catch (const std::bad_alloc&) {
                    return nullptr;
                }
                return band.data();
            },
            [&](int y, int rows) {
                ToColours(band.data(), width * static_cast<size_t>(rows));
                for (int i = 0; i < rows; ++i) {
                    sink.PutRow(y + i, band.data() + width * static_cast<size_t>(i));
                }
            });
        TIFFClose(tiff_);
        tiff_ = nullptr;
        return Outcome::Success();
    }

  private:
    // Whether the picture is read by ReadStrips: strips of interleaved samples (or of one
    // sample), the layout the reader's strip loop would take.
    bool ReadsStrips() const { return tiff_ != nullptr && TIFFIsTiled(tiff_) == 0 && contiguous_; }

    // Reads the picture strip by strip, top down, each strip put by the reader's own routine
    // into the rows `where(y, rows)` gives (the picture's width each, or null to stop), then
    // tells `done(y, rows)`. A strip libtiff reports an error for is put black. Each strip is
    // decoded into a buffer cleared first: a damaged compressed strip can decode short without
    // any message, and the bytes it leaves unwritten must not depend on what was read before
    // (the reader's own loop keeps the last strip's bytes there, which differ when the rows are
    // read in parts).
    template <typename Where, typename Done>
    void ReadStrips(Where where, Done done) {
        RgbaReader reader{};
        char message[1024] = {};
        if (TIFFRGBAImageBegin(&reader.image, tiff_, 0, message) == 0) return;
        // The rows as stored, top down: the loader turns the picture.
        reader.image.req_orientation = reader.image.orientation;
        const tileContigRoutine put = reader.image.put.contig;
        const StripLayout layout = Layout();
        const auto height = static_cast<uint32_t>(height_);
        const auto width = static_cast<uint32_t>(width_);
        const uint64_t scanline = layout.scanline;
        const uint32_t strip_rows = layout.strip_rows;
        const uint64_t sub_v = layout.sub_v;
        const uint64_t buffer_size = layout.BufferBytes();
        std::vector<uint8_t> buffer;
        if (put == nullptr || scanline == 0 || buffer_size > LibraryMemoryLimit()) {
            TIFFRGBAImageEnd(&reader.image);
            return;
        }
        try {
            buffer.resize(static_cast<size_t>(buffer_size));
        } catch (const std::bad_alloc&) {
            TIFFRGBAImageEnd(&reader.image);
            return;
        }
        for (uint32_t y = 0; y < height; y += strip_rows) {
            const uint32_t rows = std::min(strip_rows, height - y);
            uint64_t rows_read = rows;
            if (sub_v > 1 && rows_read % sub_v != 0) rows_read += sub_v - rows_read % sub_v;
            uint32_t* out = where(static_cast<int>(y), static_cast<int>(rows));
            if (out == nullptr) break;
            std::fill(buffer.begin(), buffer.end(), uint8_t{0});
            failed_ = false;
            const tmsize_t got =
                TIFFReadEncodedStrip(tiff_, TIFFComputeStrip(tiff_, y, 0), buffer.data(),
                                     static_cast<tmsize_t>(rows_read * scanline));
            if (got < 0 || failed_) {
                PutBlack(out, width, rows, 0);
            } else {
                put(&reader.image, out, 0, y, width, rows, 0, 0, buffer.data());
            }
            done(static_cast<int>(y), static_cast<int>(rows));
        }
        TIFFRGBAImageEnd(&reader.image);
    }

    // How ReadStrips reads the strips: rows a strip (at most the picture's), bytes a row, and
    // the rows a chroma block spans (a strip's rows are read rounded up to whole blocks, as the
    // reader does).
    struct StripLayout {
        uint32_t strip_rows = 1;
        uint64_t scanline = 0;
        uint64_t sub_v = 1;
        uint64_t BufferBytes() const { return (strip_rows + sub_v - 1) / sub_v * sub_v * scanline; }
    };
    StripLayout Layout() const {
        uint32_t rows_per_strip = 0;
        uint16_t sub_h = 1;
        uint16_t sub_v = 1;
        TIFFGetFieldDefaulted(tiff_, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
        TIFFGetFieldDefaulted(tiff_, TIFFTAG_YCBCRSUBSAMPLING, &sub_h, &sub_v);
        StripLayout layout;
        layout.strip_rows = std::clamp<uint32_t>(
            rows_per_strip, 1, static_cast<uint32_t>(std::max<int64_t>(height_, 1)));
        layout.scanline = static_cast<uint64_t>(std::max<tmsize_t>(TIFFScanlineSize(tiff_), 0));
        layout.sub_v = std::max<uint16_t>(sub_v, 1);
        return layout;
    }

    // The reader's pixels are 0xAABBGGRR, a Colour with alpha on top; the loader wants
    // transparency there, or nothing.
    void ToColours(uint32_t* pixels, size_t count) const {
        if (alpha_) {
            for (size_t i = 0; i < count; ++i) pixels[i] ^= kOpaqueBlack;
        } else {
            for (size_t i = 0; i < count; ++i) pixels[i] &= 0x00FFFFFFu;
        }
    }

    // Puts this decoder's black-on-failure routines in front of the reader's own.
    void HookPut(RgbaReader& reader) {
        reader.failed = &failed_;
        reader.put_count = &put_count_;
        reader.put_black = &put_black_;
        if (reader.image.isContig != 0) {
            reader.contig = reader.image.put.contig;
            reader.image.put.contig = PutContig;
        } else {
            reader.separate = reader.image.put.separate;
            reader.image.put.separate = PutSeparate;
        }
        failed_ = false;
        put_black_ = false;
    }

    MemoryFile memory_;
    TIFF* tiff_ = nullptr;
    bool failed_ = false;      // an error was reported since the last strip or tile was put
    bool put_black_ = false;   // a strip or tile was put black since the reader was hooked
    bool contiguous_ = false;  // the samples of a pixel lie together (or there is one)
    bool alpha_ = false;
    int orientation_ = kOrientationUpright;
    int put_count_ = 0;  // strips or tiles put since the count was last cleared
    int64_t width_ = 0;
    int64_t height_ = 0;
};

}  // namespace

std::unique_ptr<ImageDecoder> MakeTiffDecoder() {
    return std::make_unique<TiffDecoder>();
}

}  // namespace glyphcast
