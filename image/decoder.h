#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "base/outcome.h"
#include "image/byte_stream.h"
#include "image/exif_orientation.h"
#include "image/picture.h"
#include "image/raster.h"

namespace glyphcast {

// Bounds-checked little-endian field reads: a read past the end reports failure instead of
// touching memory outside the file.
class ByteReader {
  public:
    explicit ByteReader(Bytes bytes) : bytes_(bytes) {}
    size_t size() const { return bytes_.size(); }
    bool Has(size_t offset, size_t count) const {
        return offset <= bytes_.size() && count <= bytes_.size() - offset;
    }
    bool U8(size_t offset, uint32_t& value) const;
    bool U16(size_t offset, uint32_t& value) const;
    bool U32(size_t offset, uint32_t& value) const;
    bool S32(size_t offset, int32_t& value) const;

  private:
    Bytes bytes_;
};

// What a decoder's probe says about a file.
enum class ProbeResult {
    kNotThisFormat = 0,  // not this format (or this format in a variant that is refused)
    kColour24 = 1,       // this format, stored as a 24-bit picture
    kColour32 = 2,       // this format, stored as a 32-bit picture (an alpha channel or TIFF)
};

// What a decoder leaves in the top byte of each pixel it writes. With alpha, the byte holds
// the pixel's transparency (255 minus its alpha), so that the zeroed picture a decoder writes
// into is opaque black wherever it writes nothing, as damaged data wants.
enum class AlphaForm {
    kNone,           // the top byte is zero
    kStraight,       // transparency, the colour as stored
    kPremultiplied,  // transparency, the colour already multiplied by the alpha
};

// The order in which a decoder hands out the rows of a picture.
enum class RowOrder {
    kTopDown,   // row 0 first
    kBottomUp,  // the last row first
};

// Receives a picture row by row, each row at most once, in the order the decoder announced.
// Rows it never receives are black.
class RowSink {
  public:
    virtual ~RowSink() = default;
    // Row y (0 is the top) of the picture: its width in Colours, valid only during the call.
    // The top byte holds what Decode leaves there (see Alpha()); with AlphaForm::kNone it is
    // not part of the colour and may hold anything.
    virtual void PutRow(int y, const Colour* pixels) = 0;
    // Rows [begin, end), each equal to `pixels`, for a decoder that hands out rows top down:
    // the same as PutRow for each in turn, which sinks that can take the run at once need not
    // repeat (a screen or canvas around a small frame is the same row many times over).
    virtual void PutSameRows(int begin, int end, const Colour* pixels) {
        for (int y = begin; y < end; ++y) PutRow(y, pixels);
    }
};

// One decoder of the registry. The bytes given to Probe stay valid until Decode or
// DecodeRows returns. After a successful probe the loader checks the size (CheckPictureSize:
// sides and pixel budget) before it calls either; a probe itself sets aside nothing that
// grows with the declared size.
class ImageDecoder {
  public:
    virtual ~ImageDecoder() = default;
    // Reads just enough to know the format and the size; keeps what Decode needs.
    virtual ProbeResult Probe(Bytes file) = 0;
    // Decoders whose library reads the file front to back can take it as a stream instead,
    // so that a large file is never held whole; the stream must outlive Decode or
    // DecodeRows. The result is the same as Probe's on the same bytes. The default reads
    // nothing and refuses: the caller then reads the whole file and calls Probe.
    virtual ProbeResult ProbeStream(ByteStream&) { return ProbeResult::kNotThisFormat; }
    // Decoders whose library reads the file in any order (TIFF) can take the open file
    // instead and read it in place, holding only the parts they decode; the descriptor must
    // stay open until Decode or DecodeRows returns. The result is the same as Probe's on the
    // file's `size` bytes. The default reads nothing and refuses, as ProbeStream's does.
    virtual ProbeResult ProbeFile(int /*fd*/, uint64_t /*size*/) {
        return ProbeResult::kNotThisFormat;
    }
    // The size found by the last successful probe, as declared by the file (not yet checked).
    virtual int64_t Width() const = 0;
    virtual int64_t Height() const = 0;
    // Fills a zeroed picture of Width() x Height(), top row first. On damaged data it stops;
    // what it did not reach stays black.
    virtual void Decode(const Raster& target) = 0;
    // How the decoded picture is turned to be seen upright (1 to 8, see exif_orientation.h),
    // known after a successful probe. Width() and Height() are the picture as stored.
    virtual int Orientation() const { return kOrientationUpright; }
    // What Decode leaves in the pixels' top byte, known after a successful probe.
    virtual AlphaForm Alpha() const { return AlphaForm::kNone; }
    // The order DecodeRows hands out rows in.
    virtual RowOrder StreamOrder() const { return RowOrder::kTopDown; }
    // Decodes the picture into sink instead of a whole raster, for readers that need it only
    // at another size. Every row delivered equals that row of Decode's picture (as stored: the
    // loader turns a picture whose Orientation() is not upright whole); on damaged
    // data it stops, and the rows not delivered are the black rows Decode leaves. Call at
    // most one of Decode and DecodeRows. Fails only when memory cannot be had. This default
    // decodes the whole picture with Decode and then hands out its rows: the path for
    // layouts that need the whole picture at once.
    virtual Outcome DecodeRows(RowSink& sink);
    // Asks, before the probe, for the picture at 1 / denominator of its size where the
    // format can decode it so for less work (JPEG: 2, 4 or 8); Width() and Height() then
    // give the reduced size. Its pixels are close to, not equal to, the whole picture
    // rescaled, so only readers that need no exact result ask. False when not possible.
    virtual bool ReduceBy(int denominator) { return denominator == 1; }
    // Asks, before the probe, for brightness alone, for readers that use nothing else: a
    // decoder that gets it for less work than colour (JPEG) then hands out grey pixels, its
    // own brightness in all three channels; the others ignore it. Damage is found and
    // reported as in colour.
    virtual void AskGrey() {}
    // Whether the last successful probe took up AskGrey: every pixel handed out is then grey.
    virtual bool HandsOutGrey() const { return false; }
    // Whether DecodeBand can be used for the file of the last successful probe.
    virtual bool DecodesBands() const { return false; }
    // Decodes only rows [begin, end) (top-down, as stored) into sink, so that two decoders
    // probed on the same file can decode two bands of it at once. True only when the band
    // was decoded whole without any sign of damage (no warning, no error): then its rows
    // equal those of Decode's picture. False means the caller decodes the picture again the
    // ordinary way. Call at most once, instead of Decode and DecodeRows.
    virtual bool DecodeBand(RowSink&, int /*begin*/, int /*end*/) { return false; }
    // Whether DecodeRowsFast is worth trying for the file of the last successful probe.
    virtual bool DecodesRowsFast() const { return false; }
    // Decodes every row into sink as DecodeRows does, by a way that holds for clean files
    // only (on two cores, or band by band where DecodeRows needs the whole picture). True
    // only when the file was clean all through (no damage of any kind): the rows then equal
    // DecodeRows'. False means the rows given are not to be used and the caller decodes the
    // picture again with a fresh decoder. Call at most once, instead of Decode and DecodeRows.
    virtual bool DecodeRowsFast(RowSink&) { return false; }
    // Why the last probe refused a file that carried this format's signature, or "".
    const std::string& Refusal() const { return refusal_; }
    // The damage met by the last Decode, DecodeRows or DecodeRowsFast, in rows of the
    // picture at its full size.
    const LoadDamage& Damage() const { return damage_; }

  protected:
    // Records damaged data found after `good_rows` whole rows; the first report stands.
    void NoteDamage(int64_t good_rows, bool rest_black = true) {
        if (damage_.found) return;
        damage_ = LoadDamage{true, good_rows < 0 ? 0 : good_rows, rest_black};
    }

    std::string refusal_;
    LoadDamage damage_;
};

// A decoder probed on a reading of its own of a file, for decoding a second band of it or
// the picture at a reduced size.
struct OpenedDecoder {
    std::unique_ptr<ByteStream> stream;     // what it reads, or null when it holds the bytes
    std::unique_ptr<ImageDecoder> decoder;  // null when the probe failed
};

// What a reader asks of a decoder before its probe: the picture reduced by `reduction` (1: not
// at all), and whether brightness alone will do.
struct DecodeRequest {
    int reduction = 1;
    bool grey = false;
};
// Asks a decoder, before its probe, for what `request` says; false when it cannot reduce so.
bool PrepareDecoder(ImageDecoder& decoder, DecodeRequest request);

// Gives another decoder, prepared as `request` asks and probed on the same file; its decoder
// is null when either failed.
using DecoderOpener = std::function<OpenedDecoder(DecodeRequest request)>;

struct DecoderEntry {
    const char* name;
    std::unique_ptr<ImageDecoder> (*make)();
};

// A library's message as part of a reason: "Invalid IHDR data" becomes "invalid IHDR data"
// (a capitalised word is lowered, a name such as "IHDR" is kept).
std::string LibraryMessage(const char* message);

std::unique_ptr<ImageDecoder> MakeJpegDecoder();
std::unique_ptr<ImageDecoder> MakePngDecoder();
std::unique_ptr<ImageDecoder> MakeWebpDecoder();
std::unique_ptr<ImageDecoder> MakeGifDecoder();
std::unique_ptr<ImageDecoder> MakeTargaDecoder();
std::unique_ptr<ImageDecoder> MakeTiffDecoder();

// The decoders in the order they are offered a file: JPEG, PNG, WebP, GIF, Targa, TIFF. WebP
// and GIF come before Targa, which has no signature and would take any file whose third byte
// happens to be 2 or 10.
std::span<const DecoderEntry> RegisteredDecoders();

}  // namespace glyphcast
