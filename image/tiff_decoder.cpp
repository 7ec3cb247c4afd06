// TIFF through libtiff's RGBA reader, from memory or from the open file (read in place with
// pread, so only the directory and the strip or tile being decoded are ever held). libtiff's
// messages go to handlers of our own that drop them; the reader's errors show as rows left
// black. Pictures in strips or tiles of interleaved samples are read by a loop of our own that
// hands each strip, or each row of tiles, to the reader's conversion routine, so the whole
// read and the row-by-row read are one code path. Unassociated alpha is kept straight, as PNG
// and WebP keep theirs: the reader's own routines for it multiply the colours by the alpha.
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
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

// What libtiff reads: bytes in memory, or an open file read in place.
struct TiffInput {
    const uint8_t* data = nullptr;  // the bytes, or null to read `fd`
    int fd = -1;
    toff_t size = 0;
    toff_t position = 0;
    int error = 0;  // the errno of a failed read, or 0
};

tmsize_t ReadProc(thandle_t handle, void* out, tmsize_t length) {
    auto* f = static_cast<TiffInput*>(handle);
    if (length <= 0 || f->position >= f->size) return 0;
    const toff_t count = std::min<toff_t>(static_cast<toff_t>(length), f->size - f->position);
    if (f->data != nullptr) {
        std::memcpy(out, f->data + f->position, count);
        f->position += count;
        return static_cast<tmsize_t>(count);
    }
    // A file that shrank since it was opened reads short, as a cut file does.
    toff_t filled = 0;
    while (filled < count) {
        const ssize_t got = ::pread(f->fd, static_cast<uint8_t*>(out) + filled, count - filled,
                                    static_cast<off_t>(f->position + filled));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            f->error = errno;
            break;
        }
        if (got == 0) break;
        filled += static_cast<toff_t>(got);
    }
    f->position += filled;
    return static_cast<tmsize_t>(filled);
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) {
    return 0;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    auto* f = static_cast<TiffInput*>(handle);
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
    return static_cast<TiffInput*>(handle)->size;
}

// Bytes in memory are handed to libtiff as they are; a file is never mapped.
int MapProc(thandle_t handle, void** base, toff_t* size) {
    auto* f = static_cast<TiffInput*>(handle);
    if (f->data == nullptr) return 0;
    *base = const_cast<uint8_t*>(f->data);
    *size = f->size;
    return 1;
}
void UnmapProc(thandle_t, void*, toff_t) {}

// libtiff's messages are dropped; an error also marks the strip or tile being read as failed.
int NoteError(TIFF*, void* failed, const char*, const char*, va_list) {
    *static_cast<bool*>(failed) = true;
    return 1;
}
// Warnings are dropped too, but libjpeg's about a JPEG strip ("premature end of data
// segment", "corrupt data") mean it went on with made-up data: they mark the strip damaged.
int NoteJpegWarning(TIFF*, void* warned, const char* module, const char*, va_list) {
    if (module != nullptr && std::strcmp(module, "JPEGLib") == 0)
        *static_cast<bool*>(warned) = true;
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
    bool* put_black;     // set when a strip or tile was put black
    int64_t* black_row;  // the first row of the first strip or tile put black, or -1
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
        if (*reader->black_row < 0) *reader->black_row = y;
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
        if (*reader->black_row < 0) *reader->black_row = y;
        PutBlack(cp, w, h, toskew);
        return;
    }
    reader->separate(img, cp, x, y, w, h, fromskew, toskew, r, g, b, a);
}

// The reader packs a pixel as 0xAABBGGRR.
constexpr uint32_t Pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return r | g << 8 | b << 16 | a << 24;
}

// Routines that put RGB with unassociated alpha as stored, in place of the reader's, which
// multiply the colours by the alpha. They walk the buffers as the reader's routines do: after
// each row, `fromskew` pixels of the input and `toskew` pixels of the output are skipped.
void PutStraightContig8(TIFFRGBAImage* img, uint32_t* cp, uint32_t, uint32_t, uint32_t w,
                        uint32_t h, int32_t fromskew, int32_t toskew, unsigned char* pp) {
    const int samples = img->samplesperpixel;
    fromskew *= samples;
    for (; h > 0; --h) {
        for (uint32_t x = w; x > 0; --x) {
            *cp++ = Pack(pp[0], pp[1], pp[2], pp[3]);
            pp += samples;
        }
        cp += toskew;
        pp += fromskew;
    }
}

void PutStraightContig16(TIFFRGBAImage* img, uint32_t* cp, uint32_t, uint32_t, uint32_t w,
                         uint32_t h, int32_t fromskew, int32_t toskew, unsigned char* pp) {
    const int samples = img->samplesperpixel;
    const uint8_t* to8 = img->Bitdepth16To8;
    const auto* wp = reinterpret_cast<const uint16_t*>(pp);
    fromskew *= samples;
    for (; h > 0; --h) {
        for (uint32_t x = w; x > 0; --x) {
            *cp++ = Pack(to8[wp[0]], to8[wp[1]], to8[wp[2]], to8[wp[3]]);
            wp += samples;
        }
        cp += toskew;
        wp += fromskew;
    }
}

template <typename Sample>
void PutStraightPlanes(const uint8_t* to8, uint32_t* cp, uint32_t w, uint32_t h, int32_t fromskew,
                       int32_t toskew, unsigned char* r, unsigned char* g, unsigned char* b,
                       unsigned char* a) {
    const auto* pr = reinterpret_cast<const Sample*>(r);
    const auto* pg = reinterpret_cast<const Sample*>(g);
    const auto* pb = reinterpret_cast<const Sample*>(b);
    const auto* pa = reinterpret_cast<const Sample*>(a);
    const auto eight = [to8](Sample v) -> uint32_t { return to8 != nullptr ? to8[v] : v; };
    for (; h > 0; --h) {
        for (uint32_t x = 0; x < w; ++x) {
            *cp++ = Pack(eight(pr[x]), eight(pg[x]), eight(pb[x]), eight(pa[x]));
        }
        pr += w + fromskew;
        pg += w + fromskew;
        pb += w + fromskew;
        pa += w + fromskew;
        cp += toskew;
    }
}

void PutStraightSeparate8(TIFFRGBAImage*, uint32_t* cp, uint32_t, uint32_t, uint32_t w, uint32_t h,
                          int32_t fromskew, int32_t toskew, unsigned char* r, unsigned char* g,
                          unsigned char* b, unsigned char* a) {
    PutStraightPlanes<uint8_t>(nullptr, cp, w, h, fromskew, toskew, r, g, b, a);
}

void PutStraightSeparate16(TIFFRGBAImage* img, uint32_t* cp, uint32_t, uint32_t, uint32_t w,
                           uint32_t h, int32_t fromskew, int32_t toskew, unsigned char* r,
                           unsigned char* g, unsigned char* b, unsigned char* a) {
    PutStraightPlanes<uint16_t>(img->Bitdepth16To8, cp, w, h, fromskew, toskew, r, g, b, a);
}

// Puts the straight routines in place of the reader's for RGB with unassociated alpha; true
// when it did. (Grey with alpha is put as stored by the reader itself; the other kinds it puts
// opaque.)
bool KeepAlphaStraight(TIFFRGBAImage& image) {
    if (image.alpha != EXTRASAMPLE_UNASSALPHA || image.photometric != PHOTOMETRIC_RGB ||
        image.samplesperpixel < 4) {
        return false;
    }
    const bool wide = image.bitspersample == 16;
    if (!(image.bitspersample == 8 || (wide && image.Bitdepth16To8 != nullptr))) return false;
    if (image.isContig != 0) {
        if (image.put.contig == nullptr) return false;
        image.put.contig = wide ? PutStraightContig16 : PutStraightContig8;
    } else {
        if (image.put.separate == nullptr) return false;
        image.put.separate = wide ? PutStraightSeparate16 : PutStraightSeparate8;
    }
    return true;
}

class TiffDecoder final : public ImageDecoder {
  public:
    ~TiffDecoder() override { Close(); }

    ProbeResult Probe(Bytes file) override {
        if (file.size() < 8 || !ByteOrderMark(file.data())) return ProbeResult::kNotThisFormat;
        input_ = TiffInput{file.data(), -1, file.size(), 0, 0};
        return Open();
    }

    ProbeResult ProbeFile(int fd, uint64_t size) override {
        uint8_t head[8];
        input_ = TiffInput{nullptr, fd, size, 0, 0};
        if (ReadProc(&input_, head, sizeof head) != sizeof head || !ByteOrderMark(head)) {
            return ProbeResult::kNotThisFormat;
        }
        input_.position = 0;
        return Open();
    }

    int64_t Width() const override { return width_; }
    int64_t Height() const override { return height_; }
    int Orientation() const override { return orientation_; }
    // Associated alpha comes multiplied in, as the file holds it; unassociated alpha is put as
    // stored (see KeepAlphaStraight).
    AlphaForm Alpha() const override {
        if (!alpha_) return AlphaForm::kNone;
        return straight_ ? AlphaForm::kStraight : AlphaForm::kPremultiplied;
    }
    void Decode(const Raster& target) override {
        if (tiff_ == nullptr || target.width != width_ || target.height != height_) return;
        const size_t count = static_cast<size_t>(target.width) * static_cast<size_t>(target.height);
        // With alpha, what the reader never reaches must read as opaque black too.
        if (alpha_) std::fill_n(target.pixels, count, kOpaqueBlack);
        const auto rows = [&target](int y, int) { return target.Row(y); };
        if (ReadsStrips()) {
            ReadStrips(rows, [](int, int) {});
        } else if (ReadsTiles()) {
            ReadTiles(rows, [](int, int) {});
        } else if (ReadsPlanes()) {
            ReadPlanes(rows, [](int, int) {});
        } else {
            RgbaReader reader{};
            char message[1024] = {};
            if (TIFFRGBAImageBegin(&reader.image, tiff_, 0, message) != 0) {
                // Asked for the rows as stored, the first one on top, and not stopping at the
                // first error. Asking for the stored orientation keeps the reader from flipping
                // anything: the loader turns the picture, for all eight values alike (the
                // reader alone would only flip, and get the quarter turns wrong).
                reader.image.req_orientation = reader.image.orientation;
                KeepAlphaStraight(reader.image);
                HookPut(reader);
                TIFFRGBAImageGet(&reader.image, target.pixels, static_cast<uint32_t>(target.width),
                                 static_cast<uint32_t>(target.height));
                TIFFRGBAImageEnd(&reader.image);
                // Tiles and planes after a damaged one may still be whole.
                if (black_row_ >= 0) NoteDamage(black_row_, false);
            }
        }
        ToColours(target.pixels, count);
        Close();
    }

    // Strips, or rows of tiles, go to the sink one at a time; other layouts are read whole and
    // then handed out.
    Outcome DecodeRows(RowSink& sink) override {
        if (!ReadsStrips() && !ReadsTiles() && !ReadsPlanes()) {
            return ImageDecoder::DecodeRows(sink);
        }
        const auto width = static_cast<size_t>(width_);
        std::vector<uint32_t> band;
        const auto where = [this, &band, width](int, int rows) -> uint32_t* {
            try {
                band.assign(width * static_cast<size_t>(rows), alpha_fill_);
            } catch (const std::bad_alloc&) {
                return nullptr;
            }
            return band.data();
        };
        const auto done = [&](int y, int rows) {
            ToColours(band.data(), width * static_cast<size_t>(rows));
            for (int i = 0; i < rows; ++i) {
                sink.PutRow(y + i, band.data() + width * static_cast<size_t>(i));
            }
        };
        if (ReadsStrips()) {
            ReadStrips(where, done);
        } else if (ReadsTiles()) {
            ReadTiles(where, done);
        } else {
            ReadPlanes(where, done);
        }
        Close();
        // A read that failed part way is reported, not taken for damage.
        if (input_.error != 0) return Outcome::Failure(LibraryMessage(std::strerror(input_.error)));
        return Outcome::Success();
    }

  private:
    // The two byte-order marks, "II" and "MM", are all libtiff would accept.
    static bool ByteOrderMark(const uint8_t* head) {
        return (head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M');
    }

    void Close() {
        if (tiff_ != nullptr) TIFFClose(tiff_);
        tiff_ = nullptr;
    }

    // Opens input_ with libtiff and reads what the probe reports.
    ProbeResult Open() {
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        if (options == nullptr) return ProbeResult::kNotThisFormat;
        TIFFOpenOptionsSetErrorHandlerExtR(options, NoteError, &failed_);
        TIFFOpenOptionsSetWarningHandlerExtR(options, NoteJpegWarning, &jpeg_warned_);
        // No single buffer larger than a picture of the pixel budget can need.
        TIFFOpenOptionsSetMaxSingleMemAlloc(
            options, static_cast<tmsize_t>(std::min<uint64_t>(LibraryMemoryLimit(), INT64_MAX)));
        tiff_ = TIFFClientOpenExt("picture", "rm", &input_, ReadProc, WriteProc, SeekProc,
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
        // whether the picture has alpha, of which kind, and how it is oriented.
        char reason[1024] = {};
        TIFFRGBAImage image{};
        if (TIFFRGBAImageBegin(&image, tiff_, 0, reason) == 0) {
            refusal_ = "unsupported TIFF file: " + LibraryMessage(reason);
            return ProbeResult::kNotThisFormat;
        }
        alpha_ = image.alpha != 0;
        straight_ = image.alpha == EXTRASAMPLE_UNASSALPHA &&
                    (image.photometric != PHOTOMETRIC_RGB || KeepAlphaStraight(image));
        contiguous_ = image.isContig != 0;
        orientation_ = image.orientation;
        TIFFRGBAImageEnd(&image);
        // Rows a reader never reaches are opaque black, whatever the alpha.
        alpha_fill_ = alpha_ ? kOpaqueBlack : 0;
        // A strip, or a row of tiles, is decoded whole into buffers of its own. (A picture
        // the pixel budget refuses is reported as such by the loader.)
        if (CheckPictureSize(width_, height_)) {
            Outcome memory = Outcome::Success();
            const std::string jpeg = compression == COMPRESSION_JPEG ? "JPEG " : "";
            if (ReadsStrips()) {
                const StripLayout strips = Layout();
                memory =
                    CheckDecodeMemory("TIFF file with " + jpeg + "strips of " +
                                          std::to_string(strips.strip_rows) + " rows",
                                      strips.BufferBytes() + BandBytes(strips.strip_rows) +
                                          JpegBytes(compression, width_, strips.strip_rows, image));
            } else if (ReadsTiles()) {
                const TileLayout tiles = Tiles();
                memory = CheckDecodeMemory(
                    "TIFF file with " + jpeg + "tiles of " + std::to_string(tiles.width) + " x " +
                        std::to_string(tiles.height) + " pixels",
                    tiles.BufferBytes(width_) +
                        JpegBytes(compression, tiles.width, tiles.height, image));
            } else if (ReadsPlanes()) {
                const PlaneLayout planes = Planes(image);
                memory = CheckDecodeMemory("TIFF file with separate planes in " + planes.what,
                                           planes.BufferBytes(width_));
            }
            // Compressed strips and tiles are inflated whole, row after row: bounded as a
            // PNG's rows are. (JPEG's work is bounded by its pixels.)
            if (memory && compression != COMPRESSION_NONE && compression != COMPRESSION_JPEG) {
                const uint64_t planes =
                    contiguous_ ? 1 : std::max<uint16_t>(image.samplesperpixel, 1);
                memory = CheckDecodeWork(
                    "compressed TIFF file",
                    static_cast<uint64_t>(std::max<int64_t>(TIFFScanlineSize64(tiff_), 0)) *
                        static_cast<uint64_t>(height_) * planes);
            }
            if (!memory) {
                refusal_ = memory.reason();
                return ProbeResult::kNotThisFormat;
            }
        }
        return ProbeResult::kColour32;
    }

    // The rows of a strip put at once (see ReadStrips).
    static constexpr uint32_t kPieceRows = 64;
    // The rows of 32-bit pixels a strip's piece is put into when the picture is handed out
    // row by row (the whole picture's decode puts them straight into the picture).
    uint64_t BandBytes(uint32_t rows) const {
        return static_cast<uint64_t>(width_) * std::min(rows, kPieceRows) * sizeof(uint32_t);
    }
    // What libjpeg may set aside to decode one JPEG strip or tile of width x rows pixels: a
    // progressive (or otherwise multi-scan) one keeps every coefficient of it until its last
    // scan, two bytes each, the blocks padded to whole 16 x 16 MCUs. Whether a strip is
    // progressive shows only once it is read, so every JPEG strip is counted so.
    static uint64_t JpegBytes(uint16_t compression, uint64_t width, uint64_t rows,
                              const TIFFRGBAImage& image) {
        if (compression != COMPRESSION_JPEG) return 0;
        const uint64_t samples = std::max<uint16_t>(image.samplesperpixel, 1);
        return (width + 15) / 16 * 16 * ((rows + 15) / 16 * 16) * samples * sizeof(int16_t);
    }

    // Whether the picture is read by ReadStrips: strips of interleaved samples (or of one
    // sample), the layout the reader's strip loop would take.
    bool ReadsStrips() const { return tiff_ != nullptr && TIFFIsTiled(tiff_) == 0 && contiguous_; }
    // Whether it is read by ReadTiles: tiles of interleaved samples (or of one sample).
    bool ReadsTiles() const { return tiff_ != nullptr && TIFFIsTiled(tiff_) != 0 && contiguous_; }
    // Whether it is read by ReadPlanes: each sample in a plane of its own.
    bool ReadsPlanes() const { return tiff_ != nullptr && !contiguous_; }

    // Starts the RGBA reader for a loop of our own: the rows as stored, top down (the loader
    // turns the picture), unassociated alpha kept straight. Null when it cannot start.
    tileContigRoutine BeginReader(RgbaReader& reader) {
        char message[1024] = {};
        if (TIFFRGBAImageBegin(&reader.image, tiff_, 0, message) == 0) return nullptr;
        reader.image.req_orientation = reader.image.orientation;
        KeepAlphaStraight(reader.image);
        if (reader.image.put.contig == nullptr) TIFFRGBAImageEnd(&reader.image);
        return reader.image.put.contig;
    }

    // A zeroed buffer of `size` bytes, or false when it is over the limit or cannot be had.
    static bool MakeBuffer(std::vector<uint8_t>& buffer, uint64_t size) {
        if (size == 0 || size > LibraryMemoryLimit()) return false;
        try {
            buffer.resize(static_cast<size_t>(size));
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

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
        const tileContigRoutine put = BeginReader(reader);
        if (put == nullptr) return;
        const StripLayout layout = Layout();
        const auto height = static_cast<uint32_t>(height_);
        const auto width = static_cast<uint32_t>(width_);
        const uint64_t scanline = layout.scanline;
        const uint32_t strip_rows = layout.strip_rows;
        const uint64_t sub_v = layout.sub_v;
        std::vector<uint8_t> buffer;
        if (scanline == 0 || !MakeBuffer(buffer, layout.BufferBytes())) {
            TIFFRGBAImageEnd(&reader.image);
            return;
        }
        int64_t first_black = -1;  // the first row of the first strip put black
        int64_t first_short = -1;  // the first row a strip that decoded short left undecoded
        bool whole_after = false;  // a strip after that one was read whole
        for (uint32_t y = 0; y < height; y += strip_rows) {
            const uint32_t rows = std::min(strip_rows, height - y);
            uint64_t rows_read = rows;
            if (sub_v > 1 && rows_read % sub_v != 0) rows_read += sub_v - rows_read % sub_v;
            std::fill(buffer.begin(), buffer.end(), uint8_t{0});
            failed_ = false;
            jpeg_warned_ = false;
            const tmsize_t got =
                TIFFReadEncodedStrip(tiff_, TIFFComputeStrip(tiff_, y, 0), buffer.data(),
                                     static_cast<tmsize_t>(rows_read * scanline));
            const bool failed = got < 0 || failed_;
            // The strip's rows are put a piece at a time (whole rows of chroma blocks: the
            // piece is a multiple of every vertical subsampling), so that a tall strip never
            // needs its rows of 32-bit pixels at once.
            bool stopped = false;
            for (uint32_t k = 0; k < rows && !stopped; k += kPieceRows) {
                const uint32_t n = std::min(kPieceRows, rows - k);
                uint32_t* out = where(static_cast<int>(y + k), static_cast<int>(n));
                if (out == nullptr) {
                    stopped = true;
                    break;
                }
                if (failed) {
                    PutBlack(out, width, n, 0);
                } else {
                    put(&reader.image, out, 0, y + k, width, n, 0, 0,
                        buffer.data() + uint64_t{k} * scanline);
                }
                done(static_cast<int>(y + k), static_cast<int>(n));
            }
            if (stopped) break;
            if (failed) {
                if (first_black < 0) first_black = y;
            } else {
                // A strip whose data ends early decodes short without a word from libtiff
                // (a JPEG strip cut short, a raw strip whose byte count is too small): its
                // rows from the first one not decoded whole are the cleared buffer's.
                const auto whole_rows = static_cast<uint64_t>(got) / scanline;
                if ((whole_rows < rows || jpeg_warned_) && first_short < 0) {
                    first_short = y + (jpeg_warned_ ? 0 : whole_rows);
                }
                whole_after = whole_after || first_black >= 0;
            }
        }
        TIFFRGBAImageEnd(&reader.image);
        if (first_short >= 0 && (first_black < 0 || first_short < first_black)) {
            NoteDamage(first_short, false);
        }
        if (first_black >= 0) NoteDamage(first_black, !whole_after);
    }

    // Reads the picture a row of tiles at a time, top down, as ReadStrips reads strips: each
    // tile decoded into a cleared buffer and put by the reader's own routine where the reader
    // would put it (a tile past the right edge clipped, as it clips them), a tile libtiff
    // reports an error for put black.
    template <typename Where, typename Done>
    void ReadTiles(Where where, Done done) {
        RgbaReader reader{};
        const tileContigRoutine put = BeginReader(reader);
        if (put == nullptr) return;
        const TileLayout tiles = Tiles();
        const auto height = static_cast<uint32_t>(height_);
        const auto width = static_cast<uint32_t>(width_);
        std::vector<uint8_t> buffer;
        if (tiles.width == 0 || tiles.height == 0 || !MakeBuffer(buffer, tiles.bytes)) {
            TIFFRGBAImageEnd(&reader.image);
            return;
        }
        int64_t first_black = -1;  // the first row of the first tile put black
        bool whole_after = false;  // a tile after that one was read whole
        for (uint32_t y = 0; y < height; y += tiles.height) {
            const uint32_t rows = std::min(tiles.height, height - y);
            uint32_t* out = where(static_cast<int>(y), static_cast<int>(rows));
            if (out == nullptr) break;
            for (uint32_t x = 0; x < width; x += tiles.width) {
                const uint32_t columns = std::min(tiles.width, width - x);
                const auto skip = static_cast<int32_t>(width - columns);
                std::fill(buffer.begin(), buffer.end(), uint8_t{0});
                failed_ = false;
                const tmsize_t got = TIFFReadTile(tiff_, buffer.data(), x, y, 0, 0);
                if (got < 0 || failed_) {
                    PutBlack(out + x, columns, rows, skip);
                    if (first_black < 0) first_black = y;
                } else {
                    put(&reader.image, out + x, x, y, columns, rows,
                        static_cast<int32_t>(tiles.width - columns), skip, buffer.data());
                    whole_after = whole_after || first_black >= 0;
                }
            }
            done(static_cast<int>(y), static_cast<int>(rows));
        }
        TIFFRGBAImageEnd(&reader.image);
        if (first_black >= 0) NoteDamage(first_black, !whole_after);
    }

    // Reads a picture stored in planes as ReadStrips and ReadTiles read interleaved samples: a
    // strip, or a row of tiles, at a time, top down, each part of each plane decoded into a
    // cleared buffer of its own and the parts put together by the reader's own routine, a
    // part libtiff reports an error for in any plane put black. Only one part of each plane
    // is held, never the picture. (The reader's own loop over planes of tiles also fails on
    // files it does not map into memory, which it is never given here.)
    template <typename Where, typename Done>
    void ReadPlanes(Where where, Done done) {
        RgbaReader reader{};
        char message[1024] = {};
        if (TIFFRGBAImageBegin(&reader.image, tiff_, 0, message) == 0) return;
        reader.image.req_orientation = reader.image.orientation;
        KeepAlphaStraight(reader.image);
        const tileSeparateRoutine put = reader.image.put.separate;
        const PlaneLayout layout = Planes(reader.image);
        std::vector<uint8_t> buffers[4];
        bool ready = put != nullptr && layout.part_bytes > 0;
        for (uint32_t p = 0; ready && p < layout.planes; ++p) {
            ready = MakeBuffer(buffers[p], layout.part_bytes);
        }
        if (!ready) {
            TIFFRGBAImageEnd(&reader.image);
            return;
        }
        // Grey pictures give their one plane as red, green and blue; the fourth plane is the
        // alpha (or, in CMYK pictures, the black).
        uint8_t* red = buffers[0].data();
        uint8_t* green = layout.colours == 1 ? red : buffers[1].data();
        uint8_t* blue = layout.colours == 1 ? red : buffers[2].data();
        uint8_t* alpha = layout.planes > layout.colours ? buffers[layout.colours].data() : nullptr;
        const auto height = static_cast<uint32_t>(height_);
        const auto width = static_cast<uint32_t>(width_);
        int64_t first_black = -1;  // the first row of the first part put black
        bool whole_after = false;  // a part after that one was read whole
        // Decodes part `x, y` of every plane into the buffers: false on any error.
        const auto read = [&](uint32_t x, uint32_t y, uint32_t rows) {
            bool ok = true;
            for (uint32_t p = 0; p < layout.planes; ++p) {
                std::fill(buffers[p].begin(), buffers[p].end(), uint8_t{0});
                failed_ = false;
                const auto plane = static_cast<uint16_t>(p);
                const tmsize_t got =
                    layout.tiled ? TIFFReadTile(tiff_, buffers[p].data(), x, y, 0, plane)
                                 : TIFFReadEncodedStrip(
                                       tiff_, TIFFComputeStrip(tiff_, y, plane), buffers[p].data(),
                                       static_cast<tmsize_t>(rows * layout.scanline));
                ok = ok && got >= 0 && !failed_;
            }
            return ok;
        };
        for (uint32_t y = 0; y < height; y += layout.rows) {
            const uint32_t rows = std::min(layout.rows, height - y);
            uint32_t* out = where(static_cast<int>(y), static_cast<int>(rows));
            if (out == nullptr) break;
            for (uint32_t x = 0; x < width; x += layout.columns) {
                const uint32_t columns = std::min(layout.columns, width - x);
                const auto skip = static_cast<int32_t>(width - columns);
                if (!read(x, y, rows)) {
                    PutBlack(out + x, columns, rows, skip);
                    if (first_black < 0) first_black = y;
                    continue;
                }
                put(&reader.image, out + x, x, y, columns, rows,
                    static_cast<int32_t>(layout.columns - columns), skip, red, green, blue, alpha);
                whole_after = whole_after || first_black >= 0;
            }
            done(static_cast<int>(y), static_cast<int>(rows));
        }
        TIFFRGBAImageEnd(&reader.image);
        if (first_black >= 0) NoteDamage(first_black, !whole_after);
    }

    // How ReadPlanes reads the planes: the rows and columns of a part (a strip is as wide as
    // the picture), what a part is, the bytes of one part of one plane and of one of its rows,
    // and how many planes hold colours and how many are read (the colours and any alpha).
    struct PlaneLayout {
        bool tiled = false;
        uint32_t rows = 1;
        uint32_t columns = 1;
        std::string what;
        uint64_t part_bytes = 0;
        uint64_t scanline = 0;
        uint32_t colours = 3;
        uint32_t planes = 3;
        uint64_t BufferBytes(int64_t picture_width) const {
            return part_bytes * planes + static_cast<uint64_t>(picture_width) * rows * 4;
        }
    };
    PlaneLayout Planes(const TIFFRGBAImage& image) const {
        PlaneLayout layout;
        const uint16_t photometric = image.photometric;
        layout.colours = photometric == PHOTOMETRIC_MINISWHITE ||
                                 photometric == PHOTOMETRIC_MINISBLACK ||
                                 photometric == PHOTOMETRIC_PALETTE
                             ? 1
                             : 3;
        layout.planes = std::min<uint32_t>(layout.colours + (image.alpha != 0 ? 1 : 0),
                                           std::max<uint16_t>(image.samplesperpixel, 1));
        layout.tiled = TIFFIsTiled(tiff_) != 0;
        const auto width = static_cast<uint32_t>(std::max<int64_t>(width_, 1));
        if (layout.tiled) {
            const TileLayout tiles = Tiles();
            layout.rows = std::max<uint32_t>(tiles.height, 1);
            layout.columns = std::max<uint32_t>(tiles.width, 1);
            layout.what = "tiles of " + std::to_string(tiles.width) + " x " +
                          std::to_string(tiles.height) + " pixels";
            layout.part_bytes = tiles.bytes;
        } else {
            const StripLayout strips = Layout();
            layout.rows = strips.strip_rows;
            layout.columns = width;
            layout.what = "strips of " + std::to_string(strips.strip_rows) + " rows";
            layout.scanline = strips.scanline;
            layout.part_bytes = uint64_t{strips.strip_rows} * strips.scanline;
        }
        return layout;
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

    // How ReadTiles reads the tiles: their size, the bytes one decodes to, and what a row of
    // them takes: one tile's bytes and the row's pixels.
    struct TileLayout {
        uint32_t width = 0;
        uint32_t height = 0;
        uint64_t bytes = 0;
        uint64_t BufferBytes(int64_t picture_width) const {
            return bytes + static_cast<uint64_t>(picture_width) * height * sizeof(uint32_t);
        }
    };
    TileLayout Tiles() const {
        TileLayout tiles;
        TIFFGetField(tiff_, TIFFTAG_TILEWIDTH, &tiles.width);
        TIFFGetField(tiff_, TIFFTAG_TILELENGTH, &tiles.height);
        tiles.bytes = TIFFTileSize64(tiff_);
        return tiles;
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
        reader.black_row = &black_row_;
        if (reader.image.isContig != 0) {
            reader.contig = reader.image.put.contig;
            reader.image.put.contig = PutContig;
        } else {
            reader.separate = reader.image.put.separate;
            reader.image.put.separate = PutSeparate;
        }
        failed_ = false;
        put_black_ = false;
        black_row_ = -1;
    }

    TiffInput input_;
    TIFF* tiff_ = nullptr;
    bool failed_ = false;       // an error was reported since the last strip or tile was put
    bool jpeg_warned_ = false;  // libjpeg warned since the last strip was read
    bool put_black_ = false;    // a strip or tile was put black since the reader was hooked
    int64_t black_row_ = -1;    // the first row put black since then, or -1
    bool contiguous_ = false;   // the samples of a pixel lie together (or there is one)
    bool alpha_ = false;
    bool straight_ = false;  // the alpha is put as stored, not multiplied in
    uint32_t alpha_fill_ = 0;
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
