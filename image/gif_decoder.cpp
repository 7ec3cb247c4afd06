// GIF through giflib: the first frame, on the logical screen, with its palette and its
// transparent index. giflib reports errors as return values; nothing here jumps.
#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "image/decoder.h"
#include "image/picture_buffer.h"

namespace glyphcast {

namespace {

// Transparency in the top byte (see AlphaForm): 255 is fully transparent.
constexpr Colour kTransparent = 0xFF000000u;

// The rows of an interlaced frame come in four passes: every eighth row from row 0, every
// eighth from row 4, every fourth from row 2, every second from row 1.
constexpr int kPassStart[] = {0, 4, 2, 1};
constexpr int kPassStep[] = {8, 8, 4, 2};

// What giflib reads: the file through a ByteStream, so that only the stream's buffer is held.
struct StreamFile {
    ByteStream* stream = nullptr;
    uint8_t last = 0;    // the last byte handed out
    bool ended = false;  // a read came up short: the input has ended
};

int ReadFromStream(GifFileType* gif, GifByteType* out, int length) {
    auto* file = static_cast<StreamFile*>(gif->UserData);
    if (length <= 0) return 0;
    size_t filled = 0;
    while (filled < static_cast<size_t>(length)) {
        const Bytes next = file->stream->Next(static_cast<size_t>(length) - filled);
        if (next.empty()) {
            file->ended = true;
            break;
        }
        std::memcpy(out + filled, next.data(), next.size());
        filled += next.size();
    }
    if (filled > 0) file->last = out[filled - 1];
    return static_cast<int>(filled);
}

std::string GifMessage(int error) {
    const char* text = GifErrorString(error);
    return text != nullptr ? LibraryMessage(text) : "error " + std::to_string(error);
}

// How the search for the first frame ended.
enum class FrameSearch {
    kFound,          // the reading stands at the frame's pixel data
    kDamaged,        // no frame: the reason is given
    kBadDescriptor,  // giflib refused the frame's descriptor
};

// Reads records up to the first frame's descriptor, noting the transparent index of the
// graphic control extension before it.
FrameSearch FindFirstFrame(GifFileType* gif, int& transparent, std::string& reason) {
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) {
            reason = "damaged GIF file: " + GifMessage(gif->Error);
            return FrameSearch::kDamaged;
        }
        if (record == IMAGE_DESC_RECORD_TYPE) {
            return DGifGetImageDesc(gif) == GIF_ERROR ? FrameSearch::kBadDescriptor
                                                      : FrameSearch::kFound;
        }
        if (record == TERMINATE_RECORD_TYPE) {
            reason = "damaged GIF file: no picture in it";
            return FrameSearch::kDamaged;
        }
        if (record != EXTENSION_RECORD_TYPE) continue;
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
            reason = "damaged GIF file: " + GifMessage(gif->Error);
            return FrameSearch::kDamaged;
        }
        // A block starts with its length. Only the last control block before the frame
        // counts.
        if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
            GraphicsControlBlock control{};
            if (block[0] >= 4 && DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
                transparent = control.TransparentColor;
            }
        }
        while (block != nullptr) {
            if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
                reason = "damaged GIF file: " + GifMessage(gif->Error);
                return FrameSearch::kDamaged;
            }
        }
    }
}

// A reading of a GIF file of its own, standing at the first frame's pixel data once opened:
// another cursor over the frame's lines.
class FrameReading {
  public:
    FrameReading() = default;
    ~FrameReading() {
        int error = 0;
        if (gif_ != nullptr) DGifCloseFile(gif_, &error);
    }
    FrameReading(const FrameReading&) = delete;
    FrameReading& operator=(const FrameReading&) = delete;

    // False when the file does not read to its first frame as the probe's reading did.
    bool Open(const ByteStream& file) {
        stream_ = file.Restart();
        if (!stream_) return false;
        input_ = StreamFile{stream_.get()};
        int error = 0;
        gif_ = DGifOpen(&input_, ReadFromStream, &error);
        int transparent = NO_TRANSPARENT_COLOR;
        std::string reason;
        return gif_ != nullptr && FindFirstFrame(gif_, transparent, reason) == FrameSearch::kFound;
    }
    GifFileType* gif() const { return gif_; }

  private:
    std::unique_ptr<ByteStream> stream_;
    StreamFile input_;
    GifFileType* gif_ = nullptr;
};

class GifDecoder final : public ImageDecoder {
  public:
    ~GifDecoder() override {
        int error = 0;
        if (gif_ != nullptr) DGifCloseFile(gif_, &error);
    }

    ProbeResult Probe(Bytes file) override {
        memory_ = std::make_unique<MemoryStream>(file);
        return ProbeStream(*memory_);
    }
    // Reads the header and the records up to the first frame's pixels, nothing further.
    ProbeResult ProbeStream(ByteStream& stream) override;
    int64_t Width() const override { return width_; }
    int64_t Height() const override { return height_; }
    AlphaForm Alpha() const override {
        return transparent_ >= 0 ? AlphaForm::kStraight : AlphaForm::kNone;
    }
    void Decode(const Raster& target) override;
    // Hands out the screen's rows in order as the frame's lines are decoded, without holding
    // the frame: an interlaced frame is read by one reading of the file per pass.
    Outcome DecodeRows(RowSink& sink) override;

  private:
    // The palette as Colours, the transparent index marked; 256 entries cover every byte.
    void ColourTable(Colour (&colours)[256]) const;
    // Notes damage met at the frame's line `stored`, counted in the order the file stores them.
    void NoteLineDamage(int64_t stored);
    // The colour of a palette index: from the frame's own palette, else the global one; an
    // index past the palette is black. A file with no palette at all is read as grey levels.
    Colour PaletteColour(int index) const;
    // Why giflib refused the first frame's descriptor. It ends by reading the first byte of
    // the pixel data, the starting code size, and calls one above 8 a failed read.
    std::string ImageDescRefusal();
    // Fills row y of the picture where the frame does not reach: the whole row above or
    // below the frame, the margins beside it.
    void FillAround(Colour* row, int y, int width) const;
    // The screen's background colour from the global palette; black without one.
    Colour ScreenBackground() const;
    // How many of the frame's lines, in the order they are stored, have to be decoded to
    // reach the last one that shows on the screen; the lines after it are never decoded.
    int LinesNeeded() const;

    std::unique_ptr<MemoryStream> memory_;  // the bytes given to Probe, read as a stream
    StreamFile input_;
    GifFileType* gif_ = nullptr;
    int64_t width_ = 0;
    int64_t height_ = 0;
    int transparent_ = NO_TRANSPARENT_COLOR;
    int lines_needed_ = 0;
};

ProbeResult GifDecoder::ProbeStream(ByteStream& stream) {
    // The signature is read apart, so that a file of another format is not given to giflib;
    // the stream giflib reads starts again from the beginning.
    std::unique_ptr<ByteStream> signature = stream.Restart();
    uint8_t head[6] = {};
    if (!signature || !signature->ReadExactly(head, sizeof head) ||
        (std::memcmp(head, "GIF87a", 6) != 0 && std::memcmp(head, "GIF89a", 6) != 0)) {
        return ProbeResult::kNotThisFormat;
    }
    input_ = StreamFile{&stream};
    int error = 0;
    gif_ = DGifOpen(&input_, ReadFromStream, &error);
    if (gif_ == nullptr) {
        refusal_ = "damaged GIF file: " + GifMessage(error);
        return ProbeResult::kNotThisFormat;
    }
    width_ = gif_->SWidth;
    height_ = gif_->SHeight;
    switch (FindFirstFrame(gif_, transparent_, refusal_)) {
        case FrameSearch::kFound:
            break;
        case FrameSearch::kDamaged:
            return ProbeResult::kNotThisFormat;
        case FrameSearch::kBadDescriptor:
            refusal_ = ImageDescRefusal();
            return ProbeResult::kNotThisFormat;
    }
    // The frame's rows are decoded up to the last one that shows on the screen, each whole:
    // that work is bounded as a picture's pixels are.
    lines_needed_ = LinesNeeded();
    const uint64_t work = static_cast<uint64_t>(lines_needed_) *
                          static_cast<uint64_t>(std::max(gif_->Image.Width, 0));
    if (work > PixelBudget()) {
        refusal_ = "unsupported GIF file: its first frame (" + std::to_string(gif_->Image.Width) +
                   " x " + std::to_string(gif_->Image.Height) +
                   ") needs more pixels decoded than the budget of " +
                   std::to_string(PixelBudget()) + " to fill its screen";
        return ProbeResult::kNotThisFormat;
    }
    return transparent_ >= 0 ? ProbeResult::kColour32 : ProbeResult::kColour24;
}

Colour GifDecoder::PaletteColour(int index) const {
    const ColorMapObject* palette =
        gif_->Image.ColorMap != nullptr ? gif_->Image.ColorMap : gif_->SColorMap;
    if (palette == nullptr) {
        const auto grey = static_cast<uint32_t>(index);
        return MakeColour(grey, grey, grey);
    }
    if (index < 0 || index >= palette->ColorCount) return 0;
    const GifColorType& c = palette->Colors[index];
    return MakeColour(c.Red, c.Green, c.Blue);
}

std::string GifDecoder::ImageDescRefusal() {
    // The byte read last is the code size when the file goes on after it (a file that ends
    // there is merely cut short).
    if (gif_->Error == D_GIF_ERR_READ_FAILED && !input_.ended && input_.last > 8 &&
        !input_.stream->Next(1).empty()) {
        return "unsupported GIF file: pixel codes start at " + std::to_string(input_.last + 1) +
               " bits, more than giflib reads (9)";
    }
    return "damaged GIF file: " + GifMessage(gif_->Error);
}

Colour GifDecoder::ScreenBackground() const {
    const ColorMapObject* palette = gif_->SColorMap;
    const int index = gif_->SBackGroundColor;
    if (palette == nullptr || index < 0 || index >= palette->ColorCount) return 0;
    const GifColorType& c = palette->Colors[index];
    return MakeColour(c.Red, c.Green, c.Blue);
}

int GifDecoder::LinesNeeded() const {
    const GifImageDesc& frame = gif_->Image;
    if (frame.Width < 1 || frame.Height < 1 || frame.Left >= width_ || frame.Top >= height_) {
        return 0;
    }
    // Frame rows below this do not show.
    const int64_t shown = std::min<int64_t>(frame.Height, height_ - frame.Top);
    if (!frame.Interlace) return static_cast<int>(shown);
    int64_t before = 0;  // lines of the passes already counted
    int64_t needed = 0;
    for (int pass = 0; pass < 4; ++pass) {
        const int64_t start = kPassStart[pass];
        const int64_t step = kPassStep[pass];
        const int64_t lines = frame.Height > start ? (frame.Height - start + step - 1) / step : 0;
        const int64_t visible = shown > start ? (shown - start + step - 1) / step : 0;
        if (visible > 0) needed = before + visible;
        before += lines;
    }
    return static_cast<int>(needed);
}

void GifDecoder::FillAround(Colour* row, int y, int width) const {
    const GifImageDesc& frame = gif_->Image;
    // What the first frame does not cover shows the screen's background colour, or nothing
    // when the frame has a transparent colour (as browsers show it).
    const Colour around = transparent_ >= 0 ? kTransparent : ScreenBackground();
    if (y < frame.Top || y >= frame.Top + frame.Height) {
        std::fill_n(row, width, around);
        return;
    }
    const int left = std::min(frame.Left, width);
    const int right = std::min(frame.Left + frame.Width, width);
    std::fill(row, row + left, around);
    std::fill(row + right, row + width, around);
}

void GifDecoder::NoteLineDamage(int64_t stored) {
    const GifImageDesc& frame = gif_->Image;
    if (!frame.Interlace) {
        NoteDamage(int64_t{frame.Top} + stored);
        return;
    }
    int64_t before = 0;  // lines of the passes before
    for (int pass = 0; pass < 4; ++pass) {
        const int64_t start = kPassStart[pass];
        const int64_t step = kPassStep[pass];
        const int64_t lines = frame.Height > start ? (frame.Height - start + step - 1) / step : 0;
        if (stored < before + lines) {
            // Interlaced rows are whole only once the last pass reaches them.
            NoteDamage(pass == 3 ? frame.Top + start + (stored - before) * step : 0, false);
            return;
        }
        before += lines;
    }
}

void GifDecoder::Decode(const Raster& target) {
    if (gif_ == nullptr || target.width != width_ || target.height != height_) return;
    for (int y = 0; y < target.height; ++y) FillAround(target.Row(y), y, target.width);
    const GifImageDesc& frame = gif_->Image;
    if (frame.Width < 1 || frame.Height < 1) return;
    Colour colours[256];
    ColourTable(colours);
    // The frame is clipped to the screen: rows below it are not read at all, columns past
    // its right edge are read and dropped. Rows of the frame a damaged file does not reach
    // stay black.
    const int left = frame.Left;
    const int visible = std::max(0, std::min(frame.Width, target.width - left));
    std::vector<GifPixelType> line(static_cast<size_t>(frame.Width));
    const int passes = frame.Interlace ? 4 : 1;
    int lines = 0;
    for (int pass = 0; pass < passes; ++pass) {
        const int start = frame.Interlace ? kPassStart[pass] : 0;
        const int step = frame.Interlace ? kPassStep[pass] : 1;
        for (int row = start; row < frame.Height; row += step) {
            if (lines++ >= lines_needed_) return;
            if (DGifGetLine(gif_, line.data(), frame.Width) == GIF_ERROR) {
                NoteLineDamage(lines - 1);
                return;
            }
            const int y = frame.Top + row;
            if (y >= target.height) continue;
            if (visible == 0) continue;
            Colour* out = target.Row(y) + left;
            for (int x = 0; x < visible; ++x) out[x] = colours[line[static_cast<size_t>(x)]];
        }
    }
}

void GifDecoder::ColourTable(Colour (&colours)[256]) const {
    for (int i = 0; i < 256; ++i) colours[i] = PaletteColour(i);
    if (transparent_ >= 0 && transparent_ < 256) colours[transparent_] |= kTransparent;
}

// The pass of an interlaced frame that stores frame row `row`.
int PassOfRow(int64_t row) {
    if (row % 8 == 0) return 0;
    if (row % 8 == 4) return 1;
    if (row % 4 == 2) return 2;
    return 3;
}

Outcome GifDecoder::DecodeRows(RowSink& sink) {
    if (gif_ == nullptr) return ImageDecoder::DecodeRows(sink);
    const GifImageDesc& frame = gif_->Image;
    const auto width = static_cast<int>(width_);
    Colour colours[256];
    ColourTable(colours);
    const int left = std::max(frame.Left, 0);
    const int visible = std::max(0, std::min(frame.Width, width - left));

    // A cursor over the lines of one pass (a frame stored row after row is one pass): the
    // probe's reading for the first pass, a reading of its own for each later one, which
    // first decodes and drops the lines stored before its pass. Each then moves down the
    // frame as the screen's rows need its lines. The lines of the earlier passes are decoded
    // once more for each later pass, 7/8 of the frame's lines in all, so no frame is held.
    struct PassCursor {
        FrameReading own;
        GifFileType* gif = nullptr;  // null: no line of the pass is decoded any more
        int start = 0;
        int step = 1;
        int64_t first_line = 0;  // the pass's first line in the order the lines are stored
        std::vector<GifPixelType> line;
    };
    const int passes = frame.Interlace ? 4 : 1;
    PassCursor cursors[4];
    int64_t damaged_line = INT64_MAX;  // the first stored line a cursor could not read
    std::vector<Colour> row;
    try {
        row.resize(static_cast<size_t>(width));
        int64_t stored_before = 0;
        for (int p = 0; p < passes; ++p) {
            PassCursor& cursor = cursors[p];
            cursor.start = frame.Interlace ? kPassStart[p] : 0;
            cursor.step = frame.Interlace ? kPassStep[p] : 1;
            cursor.first_line = stored_before;
            if (frame.Height > cursor.start) {
                stored_before += (frame.Height - cursor.start + cursor.step - 1) / cursor.step;
            }
            // A pass all of whose lines come after the last one needed is never read.
            if (frame.Width < 1 || cursor.first_line >= lines_needed_) continue;
            cursor.line.resize(static_cast<size_t>(frame.Width));
            if (p == 0) {
                cursor.gif = gif_;
                continue;
            }
            if (!cursor.own.Open(*input_.stream)) continue;
            cursor.gif = cursor.own.gif();
            for (int64_t i = 0; i < cursor.first_line && cursor.gif != nullptr; ++i) {
                // Damage before the pass ends the pass too, as it ends the whole decode.
                if (DGifGetLine(cursor.gif, cursor.line.data(), frame.Width) == GIF_ERROR) {
                    cursor.gif = nullptr;
                    damaged_line = std::min(damaged_line, i);
                }
            }
        }
    } catch (const std::bad_alloc&) {
        return Outcome::Failure("out of memory");
    }

    // As Decode: the screen around the frame, the frame's lines as the passes hold them, and
    // black for the lines a damaged file does not reach or that come after the last needed.
    for (int y = 0; y < height_; ++y) {
        std::fill(row.begin(), row.end(), Colour{0});
        FillAround(row.data(), y, width);
        const int64_t frame_row = int64_t{y} - frame.Top;
        // The screen above and below the frame is one row over and over: handed out at once.
        if (frame_row < 0 || frame_row >= frame.Height) {
            const int64_t end = frame_row < 0 ? std::min<int64_t>(frame.Top, height_) : height_;
            sink.PutSameRows(y, static_cast<int>(end), row.data());
            y = static_cast<int>(end) - 1;
            continue;
        }
        if (frame_row >= 0 && frame_row < frame.Height) {
            PassCursor& cursor = cursors[frame.Interlace ? PassOfRow(frame_row) : 0];
            const int64_t stored = cursor.first_line + (frame_row - cursor.start) / cursor.step;
            if (cursor.gif != nullptr && stored < lines_needed_) {
                if (DGifGetLine(cursor.gif, cursor.line.data(), frame.Width) == GIF_ERROR) {
                    cursor.gif = nullptr;
                    damaged_line = std::min(damaged_line, stored);
                } else {
                    for (int x = 0; x < visible; ++x) {
                        row[static_cast<size_t>(left + x)] =
                            colours[cursor.line[static_cast<size_t>(x)]];
                    }
                }
            }
        }
        sink.PutRow(y, row.data());
    }
    if (damaged_line != INT64_MAX) NoteLineDamage(damaged_line);
    return Outcome::Success();
}

}  // namespace

std::unique_ptr<ImageDecoder> MakeGifDecoder() {
    return std::make_unique<GifDecoder>();
}

}  // namespace glyphcast
