// TIFF through libtiff's RGBA reader, from memory. libtiff's messages go to handlers of our
// own that drop them; the reader's errors show as rows left black.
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
        orientation_ = image.orientation;
        TIFFRGBAImageEnd(&image);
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
        RgbaReader reader{};
        char message[1024] = {};
        if (TIFFRGBAImageBegin(&reader.image, tiff_, 0, message) != 0) {
            // Asked for the rows as stored, the first one on top, and not stopping at the
            // first error. Asking for the stored orientation keeps the reader from flipping
            // anything: the loader turns the picture, for all eight values alike (the reader
            // alone would only flip, and get the quarter turns wrong).
            reader.image.req_orientation = reader.image.orientation;
            HookPut(reader);
            TIFFRGBAImageGet(&reader.image, target.pixels, static_cast<uint32_t>(target.width),
                             static_cast<uint32_t>(target.height));
            TIFFRGBAImageEnd(&reader.image);
        }
        // The reader's pixels are 0xAABBGGRR, a Colour with alpha on top; the loader wants
        // transparency there, or nothing.
        if (alpha_) {
            for (size_t i = 0; i < count; ++i) target.pixels[i] ^= kOpaqueBlack;
        } else {
            for (size_t i = 0; i < count; ++i) target.pixels[i] &= 0x00FFFFFFu;
        }
        TIFFClose(tiff_);
        tiff_ = nullptr;
    }

    // Strips are read whole into the picture and then handed out: reading them band by band
    // into the rescaler did not give the same rows as the whole read for every damaged file.
    Outcome DecodeRows(RowSink& sink) override { return ImageDecoder::DecodeRows(sink); }

    // A clean file in strips can still be read a band of strips at a time, with the same
    // reader and routines as the whole read, in the same order; anything the reader reports
    // sends the load back to the whole read. Tiled files take the whole read: the reader gives
    // up a whole row of tiles after a tile it cannot read.
    bool DecodesRowsFast() const override {
        return tiff_ != nullptr && TIFFIsTiled(tiff_) == 0 && !decoded_;
    }
    bool DecodeRowsFast(RowSink& sink) override {
        if (!DecodesRowsFast()) return false;
        decoded_ = true;
        uint32_t rows_per_strip = 0;
        TIFFGetFieldDefaulted(tiff_, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
        const auto width = static_cast<uint32_t>(width_);
        const auto height = static_cast<uint32_t>(height_);
        const uint32_t band = std::clamp<uint32_t>(rows_per_strip, 1, height);
        std::vector<uint32_t> pixels;
        try {
            pixels.resize(size_t{width} * band);
        } catch (const std::bad_alloc&) {
            return false;
        }
        RgbaReader reader{};
        char message[1024] = {};
        if (TIFFRGBAImageBegin(&reader.image, tiff_, 0, message) == 0) return false;
        reader.image.req_orientation = reader.image.orientation;
        HookPut(reader);
        bool clean = true;
        for (uint32_t row = 0; row < height && clean; row += band) {
            const uint32_t rows = std::min(band, height - row);
            const size_t count = size_t{width} * rows;
            if (alpha_) std::fill_n(pixels.begin(), count, kOpaqueBlack);
            reader.image.row_offset = static_cast<int>(row);
            reader.image.col_offset = 0;
            clean = TIFFRGBAImageGet(&reader.image, pixels.data(), width, rows) != 0 && !failed_ &&
                    !put_black_;
            if (!clean) break;
            for (size_t i = 0; i < count; ++i) {
                pixels[i] = alpha_ ? pixels[i] ^ kOpaqueBlack : pixels[i] & 0x00FFFFFFu;
            }
            for (uint32_t i = 0; i < rows; ++i) {
                sink.PutRow(static_cast<int>(row + i), pixels.data() + size_t{i} * width);
            }
        }
        TIFFRGBAImageEnd(&reader.image);
        return clean;
    }

  private:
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
    bool failed_ = false;     // an error was reported since the last strip or tile was put
    bool put_black_ = false;  // a strip or tile was put black since the reader was hooked
    bool decoded_ = false;    // DecodeRowsFast has used the reader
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
