// JPEG through libjpeg. libjpeg reports fatal errors by calling error_exit, which must not
// return; ours leaves by longjmp. Every setjmp sits in a small function whose locals are
// plain values, because a longjmp across a C++ destructor is undefined behaviour.
#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "image/decoder.h"
#include "image/picture_buffer.h"

namespace glyphcast {

namespace {

// Rows handed to libjpeg per call: few, so that they are still in the cache when their
// filler bytes are cleared.
constexpr JDIMENSION kRowsPerRead = 4;

struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    bool file_ended;    // the source met the end of the file (and made up an end marker)
    bool data_ran_out;  // after that, the decoder needed data it did not have
    bool warned;        // libjpeg warned about anything (damaged or unusual data)
    long damaged_imcu;  // the row of blocks being read at the first sign of damage, or -1
};

// libjpeg's source: the file through a ByteStream. At the end of the file it says so with a
// warning and makes up an end marker, as libjpeg's own memory source does, so a file reads the
// same through a stream as from memory.
struct StreamSource {
    jpeg_source_mgr pub;
    ByteStream* stream;
};

// Bounds the work of a file with many scans. Every scan of a progressive file goes over all
// the blocks of its components, however little data it holds, so a small file with thousands
// of scans could keep the decoder busy for minutes. libjpeg calls the monitor as it reads the
// data; it counts the scans and the blocks they cover and stops the decoder, before the scan
// is decoded, at the first scan past either limit.
struct ScanLimit {
    jpeg_progress_mgr pub;
    int last_scan;            // the scan already counted
    uint64_t blocks_visited;  // blocks of the picture the counted scans go over
    uint64_t blocks_allowed;
    bool too_many_scans;
    bool too_much_work;
    uint32_t components_seen;  // bit c set once a scan held component c (of the first 32)
};

// The most scans a file may have: libjpeg-turbo's advice for input one cannot trust.
constexpr int kMaxScans = 1000;
// How many times over its blocks the scans of a file may go in all. The usual progressive
// scripts go over each component 4 to 10 times.
constexpr uint64_t kMaxPassesOverBlocks = 16;

struct JpegSession {
    jpeg_decompress_struct cinfo;
    JpegErrorManager error;
    StreamSource source;
    ScanLimit scans;
    bool created;
    bool started;
    bool cmyk;        // decoded as CMYK, turned into RGB by us
    bool inverted;    // Adobe's CMYK with every ink value stored inverted
    bool grey_asked;  // the reader takes brightness alone
    bool grey;        // decoded to brightness alone, one byte per pixel, widened by us
    int orientation;
    int reduction;          // the picture is decoded at 1 / reduction of its size (0 or 1: whole)
    uint64_t coefficients;  // bytes a file of several scans keeps for its coefficients, or 0
    long stopped_row;       // the first output row left black when decoding stopped early, or -1
    bool scans_missing;     // the data ended before every scan the picture needs was read
};

// A file of several scans (progressive, or one scan per component) keeps every coefficient
// of the picture until its last scan: two bytes each, 64 to a block, the blocks of each
// component padded to whole MCUs.
uint64_t CoefficientBytes(const jpeg_decompress_struct& cinfo) {
    uint64_t blocks = 0;
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        const uint64_t h = std::max(comp.h_samp_factor, 1);
        const uint64_t v = std::max(comp.v_samp_factor, 1);
        blocks +=
            (comp.width_in_blocks + h - 1) / h * h * ((comp.height_in_blocks + v - 1) / v * v);
    }
    return blocks * DCTSIZE2 * sizeof(JCOEF);
}

[[noreturn]] void LeaveOnError(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
}
// Warnings ("Corrupt JPEG data", "Premature end of JPEG file") are not shown to anyone.
// A file cut short is noted: libjpeg then decodes the rest of the picture from made-up data
// (plain grey) instead of stopping. It is cut short when the decoder still needed data after
// the end of the file; a file that only lacks its end marker gives the end warning alone.
void IgnoreMessage(j_common_ptr) {}
// Damage is what makes the entropy-coded data unreadable from some block on: a marker (or the
// end of the file) in its middle, a code no table holds, a restart marker out of turn. The
// row of blocks being read then is where the picture stops being the file's.
void NoteWarning(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    auto* error = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    error->warned = true;
    const int code = error->pub.msg_code;
    if (code == JWRN_JPEG_EOF) {
        error->file_ended = true;
    } else if (code == JWRN_HIT_MARKER && error->file_ended) {
        error->data_ran_out = true;
    }
    const bool damage =
        code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE || code == JWRN_MUST_RESYNC;
    if (damage && error->damaged_imcu < 0 && cinfo->is_decompressor) {
        error->damaged_imcu =
            static_cast<long>(reinterpret_cast<j_decompress_ptr>(cinfo)->input_iMCU_row);
    }
}

constexpr size_t kSourceReadSize = size_t{64} << 10;

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
    auto* source = reinterpret_cast<StreamSource*>(cinfo->src);
    const Bytes next = source->stream->Next(kSourceReadSize);
    if (next.empty()) {
        static const JOCTET kEndMarker[] = {0xFF, JPEG_EOI};
        WARNMS(cinfo, JWRN_JPEG_EOF);
        source->pub.next_input_byte = kEndMarker;
        source->pub.bytes_in_buffer = sizeof kEndMarker;
        return TRUE;
    }
    source->pub.next_input_byte = next.data();
    source->pub.bytes_in_buffer = next.size();
    return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* source = cinfo->src;
    while (count > static_cast<long>(source->bytes_in_buffer)) {
        count -= static_cast<long>(source->bytes_in_buffer);
        FillInputBuffer(cinfo);
    }
    source->next_input_byte += count;
    source->bytes_in_buffer -= static_cast<size_t>(count);
}

void CountScans(j_common_ptr common) {
    auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
    auto* limit = reinterpret_cast<ScanLimit*>(cinfo->progress);
    if (cinfo->input_scan_number == limit->last_scan) return;
    limit->last_scan = cinfo->input_scan_number;
    if (limit->blocks_allowed == 0) {
        uint64_t blocks = 0;
        for (int c = 0; c < cinfo->num_components; ++c) {
            const jpeg_component_info& comp = cinfo->comp_info[c];
            blocks += uint64_t{comp.width_in_blocks} * comp.height_in_blocks;
        }
        limit->blocks_allowed = std::max<uint64_t>(blocks, 1) * kMaxPassesOverBlocks;
    }
    for (int c = 0; c < cinfo->comps_in_scan; ++c) {
        const jpeg_component_info* comp = cinfo->cur_comp_info[c];
        if (comp != nullptr) {
            limit->blocks_visited += uint64_t{comp->width_in_blocks} * comp->height_in_blocks;
            if (comp->component_index >= 0 && comp->component_index < 32) {
                limit->components_seen |= uint32_t{1} << comp->component_index;
            }
        }
    }
    if (cinfo->input_scan_number > kMaxScans) {
        limit->too_many_scans = true;
    } else if (limit->blocks_visited > limit->blocks_allowed) {
        limit->too_much_work = true;
    } else {
        return;
    }
    LeaveOnError(common);
}

void UseStream(JpegSession* s, ByteStream* stream) {
    s->source.pub.init_source = InitSource;
    s->source.pub.fill_input_buffer = FillInputBuffer;
    s->source.pub.skip_input_data = SkipInputData;
    s->source.pub.resync_to_restart = jpeg_resync_to_restart;
    s->source.pub.term_source = TermSource;
    s->source.pub.next_input_byte = nullptr;
    s->source.pub.bytes_in_buffer = 0;
    s->source.stream = stream;
    s->cinfo.src = &s->source.pub;
}

// The Orientation tag of the first APP1 segment that holds an EXIF block (a segment may
// also hold XMP, which starts differently).
int OrientationOf(jpeg_saved_marker_ptr marker) {
    static constexpr uint8_t kExif[] = {'E', 'x', 'i', 'f', 0, 0};
    for (; marker != nullptr; marker = marker->next) {
        if (marker->marker != JPEG_APP0 + 1 || marker->data_length < sizeof kExif ||
            std::memcmp(marker->data, kExif, sizeof kExif) != 0) {
            continue;
        }
        return ExifOrientation(std::span<const uint8_t>(marker->data, marker->data_length));
    }
    return kOrientationUpright;
}

// Reads the header and starts decompression. False when libjpeg refuses the file.
bool StartSession(JpegSession* s, ByteStream* stream) {
    s->cinfo.err = jpeg_std_error(&s->error.pub);
    s->error.pub.error_exit = LeaveOnError;
    s->error.pub.output_message = IgnoreMessage;
    s->error.pub.emit_message = NoteWarning;
    if (setjmp(s->error.jump) != 0) return false;
    jpeg_create_decompress(&s->cinfo);
    s->created = true;
    // libjpeg fails instead of setting aside more than a picture of the pixel budget needs
    // (a progressive file keeps every coefficient of the picture until its last scan).
    s->cinfo.mem->max_memory_to_use = static_cast<long>(
        std::min<uint64_t>(LibraryMemoryLimit(), std::numeric_limits<long>::max()));
    UseStream(s, stream);
    s->scans.pub.progress_monitor = CountScans;
    s->cinfo.progress = &s->scans.pub;
    // The EXIF block, if any, is in an APP1 segment; libjpeg keeps those it meets before the
    // frame header (at most 64 KiB each, the most a segment can hold).
    jpeg_save_markers(&s->cinfo, JPEG_APP0 + 1, 0xFFFF);
    if (jpeg_read_header(&s->cinfo, TRUE) != JPEG_HEADER_OK) return false;
    s->orientation = OrientationOf(s->cinfo.marker_list);
    // A picture beyond the side limit or the pixel budget is reported by its size before
    // libjpeg sets aside memory for it.
    if (!CheckPictureSize(s->cinfo.image_width, s->cinfo.image_height)) return true;
    if (jpeg_has_multiple_scans(&s->cinfo)) {
        s->coefficients = CoefficientBytes(s->cinfo);
        // Refused before libjpeg sets the memory aside (the probe reports it).
        if (s->coefficients > DecodeMemoryLimit()) return false;
    }
    if (s->cinfo.jpeg_color_space == JCS_CMYK || s->cinfo.jpeg_color_space == JCS_YCCK) {
        // libjpeg turns YCCK into CMYK but neither into RGB; that last step is ours.
        s->cinfo.out_color_space = JCS_CMYK;
        s->cmyk = true;
        s->inverted = s->cinfo.saw_Adobe_marker != 0;
    } else if (s->grey_asked && (s->cinfo.jpeg_color_space == JCS_YCbCr ||
                                 s->cinfo.jpeg_color_space == JCS_GRAYSCALE)) {
        // The brightness is the file's own first component: libjpeg then leaves the colour
        // components untransformed and converts nothing (their data is still read).
        s->cinfo.out_color_space = JCS_GRAYSCALE;
        s->grey = true;
    } else {
        // Four bytes per pixel, R, G, B and a filler, written straight into the picture.
        s->cinfo.out_color_space = JCS_EXT_RGBX;
    }
    s->cinfo.dct_method = JDCT_ISLOW;
    if (s->reduction > 1) {
        // libjpeg scales while it transforms the blocks: at 1/8 each block gives its mean.
        s->cinfo.scale_num = 1;
        s->cinfo.scale_denom = static_cast<unsigned int>(s->reduction);
    }
    jpeg_start_decompress(&s->cinfo);
    s->started = true;
    return true;
}

// Widens rows decoded to brightness alone, each `width` bytes at the start of its own row of
// Colours, into grey Colours in place (from the end, so no byte is overwritten before it is
// read).
void WidenGreyRows(Colour* pixels, size_t width, size_t rows) {
    for (size_t row = 0; row < rows; ++row) {
        Colour* colours = pixels + row * width;
        const auto* levels = reinterpret_cast<const uint8_t*>(colours);
        for (size_t x = width; x-- > 0;) colours[x] = Colour{levels[x]} * 0x010101u;
    }
}

// Turns freshly decoded pixels into Colours: clears the filler byte, or converts CMYK. The
// rows of a grey decode are widened by WidenGreyRows instead.
void FinishPixels(const JpegSession* s, Colour* pixels, size_t count) {
    if (!s->cmyk) {
        for (size_t i = 0; i < count; ++i) pixels[i] &= 0x00FFFFFFu;
        return;
    }
    auto* bytes = reinterpret_cast<uint8_t*>(pixels);
    for (size_t i = 0; i < count; ++i, bytes += 4) {
        uint32_t c = bytes[0];
        uint32_t m = bytes[1];
        uint32_t y = bytes[2];
        uint32_t k = bytes[3];
        if (!s->inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        // Here every value is the amount of light let through, so each channel is the
        // product of its own and black's.
        pixels[i] = MakeColour((c * k + 127) / 255, (m * k + 127) / 255, (y * k + 127) / 255);
    }
}

// Whether a file of several scans that ended early (its end marker made up) still held every
// scan its picture needs: each component in some scan and, in a progressive file, every
// coefficient refined down to its last bit. A file cut between two scans decodes without
// any other sign of damage, from the coarser scans it has.
bool ScansComplete(const JpegSession& s) {
    const jpeg_decompress_struct& cinfo = s.cinfo;
    for (int c = 0; c < cinfo.num_components && c < 32; ++c) {
        if ((s.scans.components_seen & (uint32_t{1} << c)) == 0) return false;
    }
    if (cinfo.progressive_mode == 0 || cinfo.coef_bits == nullptr) return true;
    for (int c = 0; c < cinfo.num_components; ++c) {
        for (int k = 0; k < DCTSIZE2; ++k) {
            if (cinfo.coef_bits[c][k] != 0) return false;
        }
    }
    return true;
}

// Ends a decode that read every row. What the scans held is judged first: libjpeg lets go
// of its record of refined coefficients when it finishes.
void FinishSession(JpegSession* s) {
    s->scans_missing = s->error.file_ended && s->coefficients > 0 && !ScansComplete(*s);
    jpeg_finish_decompress(&s->cinfo);
}

// Decodes every row into the picture; a fatal error leaves the rows not reached black.
void ReadRows(JpegSession* s, Colour* pixels, JDIMENSION width) {
    if (setjmp(s->error.jump) != 0) {
        s->stopped_row = static_cast<long>(s->cinfo.output_scanline);
        return;
    }
    while (s->cinfo.output_scanline < s->cinfo.output_height) {
        JSAMPROW rows[kRowsPerRead];
        const JDIMENSION first = s->cinfo.output_scanline;
        const JDIMENSION wanted = s->cinfo.output_height - first < kRowsPerRead
                                      ? s->cinfo.output_height - first
                                      : kRowsPerRead;
        for (JDIMENSION i = 0; i < wanted; ++i) {
            rows[i] = reinterpret_cast<JSAMPROW>(pixels + size_t{first + i} * width);
        }
        const bool ran_out_before = s->error.data_ran_out;
        const JDIMENSION got = jpeg_read_scanlines(&s->cinfo, rows, wanted);
        if (got == 0) {
            s->stopped_row = static_cast<long>(first);
            return;
        }
        // Rows decoded past the end of the data are not the picture's: they stay black and
        // decoding stops there. (A progressive file reads all its data before the first
        // row; its rows are then the best the data that was there gives, and are kept.)
        if (!ran_out_before && s->error.data_ran_out) {
            std::memset(pixels + size_t{first} * width, 0, size_t{got} * width * sizeof(Colour));
            s->stopped_row = static_cast<long>(first);
            return;
        }
        if (s->grey) {
            WidenGreyRows(pixels + size_t{first} * width, width, got);
        } else {
            FinishPixels(s, pixels + size_t{first} * width, size_t{got} * width);
        }
    }
    FinishSession(s);
}

// Hands the rows to the sink as they are decoded, a few at a time through a small buffer;
// stops where ReadRows stops, without handing out the rows it would leave black.
void StreamRows(JpegSession* s, Colour* buffer, RowSink* sink) {
    if (setjmp(s->error.jump) != 0) {
        s->stopped_row = static_cast<long>(s->cinfo.output_scanline);
        return;
    }
    const JDIMENSION width = s->cinfo.output_width;
    while (s->cinfo.output_scanline < s->cinfo.output_height) {
        JSAMPROW rows[kRowsPerRead];
        const JDIMENSION first = s->cinfo.output_scanline;
        for (JDIMENSION i = 0; i < kRowsPerRead; ++i) {
            rows[i] = reinterpret_cast<JSAMPROW>(buffer + size_t{i} * width);
        }
        const bool ran_out_before = s->error.data_ran_out;
        const JDIMENSION got = jpeg_read_scanlines(&s->cinfo, rows, kRowsPerRead);
        if (got == 0 || (!ran_out_before && s->error.data_ran_out)) {
            s->stopped_row = static_cast<long>(first);
            return;
        }
        // The filler byte may stay: sinks read the colour channels only.
        if (s->cmyk) FinishPixels(s, buffer, size_t{got} * width);
        if (s->grey) WidenGreyRows(buffer, width, got);
        for (JDIMENSION i = 0; i < got; ++i) {
            sink->PutRow(static_cast<int>(first + i), buffer + size_t{i} * width);
        }
    }
    FinishSession(s);
}

// Decodes rows [begin, end) into the sink through a small buffer, skipping the rows above
// (libjpeg still reads their data, but neither transforms nor converts them). True when every
// row of the band was handed out and libjpeg met nothing out of the ordinary on the way.
bool StreamBand(JpegSession* s, Colour* buffer, RowSink* sink, JDIMENSION begin, JDIMENSION end) {
    if (setjmp(s->error.jump) != 0) return false;
    const JDIMENSION width = s->cinfo.output_width;
    if (begin > 0 && jpeg_skip_scanlines(&s->cinfo, begin) != begin) return false;
    while (s->cinfo.output_scanline < end && !s->error.warned) {
        JSAMPROW rows[kRowsPerRead];
        const JDIMENSION first = s->cinfo.output_scanline;
        const JDIMENSION wanted = std::min(end - first, kRowsPerRead);
        for (JDIMENSION i = 0; i < wanted; ++i) {
            rows[i] = reinterpret_cast<JSAMPROW>(buffer + size_t{i} * width);
        }
        const JDIMENSION got = jpeg_read_scanlines(&s->cinfo, rows, wanted);
        if (got == 0 || s->error.warned) return false;
        for (JDIMENSION i = 0; i < got; ++i) {
            sink->PutRow(static_cast<int>(first + i), buffer + size_t{i} * width);
        }
    }
    const bool whole = s->cinfo.output_scanline >= end && !s->error.warned;
    jpeg_abort_decompress(&s->cinfo);
    return whole;
}

class JpegDecoder final : public ImageDecoder {
  public:
    JpegDecoder() : session_(new JpegSession{}) {
        session_->error.damaged_imcu = -1;
        session_->stopped_row = -1;
    }
    ~JpegDecoder() override {
        if (session_->created) jpeg_destroy_decompress(&session_->cinfo);
    }
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    ProbeResult Probe(Bytes file) override {
        if (file.size() < 2 || file[0] != 0xFF || file[1] != 0xD8) {
            return ProbeResult::kNotThisFormat;
        }
        memory_ = std::make_unique<MemoryStream>(file);
        return ProbeStream(*memory_);
    }
    ProbeResult ProbeStream(ByteStream& stream) override {
        if (!StartSession(session_.get(), &stream)) {
            if (session_->coefficients > DecodeMemoryLimit()) {
                refusal_ = CheckDecodeMemory(session_->cinfo.progressive_mode != 0
                                                 ? "progressive JPEG file"
                                                 : "JPEG file of several scans",
                                             session_->coefficients)
                               .reason();
                return ProbeResult::kNotThisFormat;
            }
            if (session_->scans.too_many_scans) {
                refusal_ = "unsupported JPEG file: more than " + std::to_string(kMaxScans) +
                           " scans, the most a file is read with";
                return ProbeResult::kNotThisFormat;
            }
            if (session_->scans.too_much_work) {
                refusal_ = "unsupported JPEG file: its scans go over the picture more than " +
                           std::to_string(kMaxPassesOverBlocks) + " times";
                return ProbeResult::kNotThisFormat;
            }
            char message[JMSG_LENGTH_MAX] = {};
            (*session_->error.pub.format_message)(reinterpret_cast<j_common_ptr>(&session_->cinfo),
                                                  message);
            refusal_ = "unsupported JPEG file: " + LibraryMessage(message);
            return ProbeResult::kNotThisFormat;
        }
        return ProbeResult::kColour24;
    }
    void AskGrey() override { session_->grey_asked = true; }
    bool HandsOutGrey() const override { return session_->grey; }
    bool ReduceBy(int denominator) override {
        if (denominator != 1 && denominator != 2 && denominator != 4 && denominator != 8) {
            return false;
        }
        session_->reduction = denominator;
        return true;
    }
    int64_t Width() const override {
        return Reduced() ? session_->cinfo.output_width : session_->cinfo.image_width;
    }
    int64_t Height() const override {
        return Reduced() ? session_->cinfo.output_height : session_->cinfo.image_height;
    }
    int Orientation() const override { return session_->orientation; }
    void Decode(const Raster& target) override {
        if (!session_->started) return;
        // The output size equals the picture's because no scaling is asked for; checked
        // all the same, as libjpeg writes as many bytes as it says.
        if (session_->cinfo.output_width != static_cast<JDIMENSION>(target.width) ||
            session_->cinfo.output_height != static_cast<JDIMENSION>(target.height) ||
            session_->cinfo.output_components != OutputComponents()) {
            return;
        }
        ReadRows(session_.get(), target.pixels, session_->cinfo.output_width);
        NoteSessionDamage();
    }
    Outcome DecodeRows(RowSink& sink) override {
        if (!session_->started || session_->cinfo.output_components != OutputComponents()) {
            return Outcome::Success();
        }
        std::vector<Colour> buffer;
        try {
            buffer.resize(size_t{session_->cinfo.output_width} * kRowsPerRead);
        } catch (const std::bad_alloc&) {
            return Outcome::Failure("out of memory");
        }
        StreamRows(session_.get(), buffer.data(), &sink);
        NoteSessionDamage();
        return Outcome::Success();
    }

    // Bands are for files decoded in one pass straight to RGB: a progressive file has read
    // all its data before its first row anyway.
    bool DecodesBands() const override {
        return session_->started && !session_->cmyk && session_->cinfo.output_components == 4 &&
               !jpeg_has_multiple_scans(&session_->cinfo) && !session_->error.warned;
    }
    bool DecodeBand(RowSink& sink, int begin, int end) override {
        if (!DecodesBands() || begin < 0 || end <= begin ||
            static_cast<JDIMENSION>(end) > session_->cinfo.output_height) {
            return false;
        }
        std::vector<Colour> buffer;
        try {
            buffer.resize(size_t{session_->cinfo.output_width} * kRowsPerRead);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return StreamBand(session_.get(), buffer.data(), &sink, static_cast<JDIMENSION>(begin),
                          static_cast<JDIMENSION>(end));
    }

  private:
    bool Reduced() const { return session_->reduction > 1 && session_->started; }
    // The bytes per pixel libjpeg writes: a grey decode's one, RGBX or CMYK's four.
    int OutputComponents() const { return session_->grey ? 1 : 4; }

    // Reports what the decode met, in rows of the whole picture: rows left black where it
    // stopped, else the row of blocks at the first damage, after which libjpeg went on with
    // made-up data (or, in a file of several scans, with the scans it had).
    void NoteSessionDamage() {
        const JpegSession& s = *session_;
        const int64_t scale = Reduced() ? s.reduction : 1;
        const int64_t height = s.cinfo.image_height;
        // An error after the last row (in the markers that follow it) spoils nothing shown.
        if (s.stopped_row >= 0 && static_cast<JDIMENSION>(s.stopped_row) < s.cinfo.output_height) {
            NoteDamage(std::min<int64_t>(s.stopped_row * scale, height), true);
        } else if (s.error.damaged_imcu >= 0) {
            const int64_t rows_per_imcu = int64_t{s.cinfo.max_v_samp_factor} * DCTSIZE;
            NoteDamage(std::min<int64_t>(s.error.damaged_imcu * rows_per_imcu, height), false);
        } else if (s.scans_missing) {
            NoteDamage(0, false);
        }
    }

    std::unique_ptr<JpegSession> session_;
    std::unique_ptr<MemoryStream> memory_;
};

}  // namespace

std::unique_ptr<ImageDecoder> MakeJpegDecoder() {
    return std::make_unique<JpegDecoder>();
}

}  // namespace glyphcast
