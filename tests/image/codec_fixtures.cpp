/*
 * Produces small picture files for tests by driving the image libraries' own encoders. The PNG,
 * JPEG, GIF and WebP writers take a spec and return the file's bytes, while the TIFF writers save
 * to a path. A second group serves orientation tests: StoredCells paints six coloured cells,
 * kSeenCells says how they must look under the eight EXIF orientations, and OrientationExif builds
 * the block that states one. WithExifSegment puts such a block into a finished JPEG, and
 * EncodeWebp adds the one in its spec.
 */
#include "codec_fixtures.h"

#include <cstddef>
#include <cstdio>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace glyphcast::testing {

namespace {

// libpng delivers the file in pieces, and each is added at the end. The io pointer is the vector
// that EncodePng registered, which must live until writing ends.
void AppendToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// The vector holds no pending data. The function still has to be passed, because libpng replaces a
// null flush callback with its default, which treats the io pointer as a FILE.
void NoFlush(png_structp) {}

// Giflib's counterpart of AppendToVector; UserData is the vector given to EGifOpen. The length is
// returned because giflib takes a smaller count as a write error.
int AppendGif(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// A giflib palette: its size must be a power of two, so it is padded with black.
ColorMapObject* GifPalette(const std::vector<Colour>& colours) {
    // A null map makes giflib write no palette at this place, so a frame without its own colours
    // uses the global ones.
    if (colours.empty()) return nullptr;
    // Doubles from 2 until the colours fit: 1 colour gives 2 entries, 3 give 4, and 5 give 8.
    int size = 2;
    while (size < static_cast<int>(colours.size())) size *= 2;
    std::vector<GifColorType> entries(static_cast<size_t>(size), GifColorType{0, 0, 0});
    for (size_t i = 0; i < colours.size(); ++i) {
        entries[i] = {static_cast<GifByteType>(RedOf(colours[i])),
                      static_cast<GifByteType>(GreenOf(colours[i])),
                      static_cast<GifByteType>(BlueOf(colours[i]))};
    }
    // The map has its own copy of the entries, so the vector may go. The caller must release it
    // with GifFreeMapObject.
    return GifMakeMapObject(size, entries.data());
}

// The cast keeps the low eight bits, so the order of the two pushes decides the layout: 42 becomes
// 00 2A in big-endian and 2A 00 in little-endian form.
void PutU16(std::vector<uint8_t>& out, uint32_t v, bool big_endian) {
    out.push_back(static_cast<uint8_t>(big_endian ? v >> 8 : v));
    out.push_back(static_cast<uint8_t>(big_endian ? v : v >> 8));
}
// Both the halves and the bytes within them follow the order: 0x12345678 gives 12 34 56 78 in
// big-endian and 78 56 34 12 in little-endian form.
void PutU32(std::vector<uint8_t>& out, uint32_t v, bool big_endian) {
    PutU16(out, big_endian ? v >> 16 : v & 0xFFFF, big_endian);
    PutU16(out, big_endian ? v & 0xFFFF : v >> 16, big_endian);
}

// A picture in libwebp's form, from the spec's colours and alpha.
void ImportWebp(const WebpSpec& spec, WebPPicture& picture) {
    std::vector<uint8_t> rgba;
    for (size_t i = 0; i < spec.pixels.size(); ++i) {
        const Colour c = spec.pixels[i];
        // An empty alpha list means fully opaque. Otherwise it needs one value per pixel, since it
        // is indexed along with the colours.
        rgba.insert(rgba.end(), {uint8_t(RedOf(c)), uint8_t(GreenOf(c)), uint8_t(BlueOf(c)),
                                 spec.alpha.empty() ? uint8_t{255} : spec.alpha[i]});
    }
    // Has to come before the fields are set, because it resets the whole struct.
    if (WebPPictureInit(&picture) == 0) std::abort();
    // Makes the import keep the colours as ARGB. Otherwise they would be converted to YUV, and
    // even a lossless file would not return them exactly.
    picture.use_argb = 1;
    picture.width = spec.width;
    picture.height = spec.height;
    // The stride is in bytes, four per pixel. The import allocates the picture's own memory, which
    // the caller frees with WebPPictureFree.
    if (WebPPictureImportRGBA(&picture, rgba.data(), spec.width * 4) == 0) std::abort();
}

WebPConfig WebpConfig(const WebpSpec& spec) {
    WebPConfig config;
    if (WebPConfigInit(&config) == 0) std::abort();
    config.lossless = spec.lossless ? 1 : 0;
    // Keeps the colour values beneath fully transparent pixels, which the encoder may otherwise
    // change to compress better.
    config.exact = 1;
    // For lossy files this sets the fidelity; for lossless ones it controls the encoder's effort
    // and leaves the pixels exact.
    config.quality = 90;
    return config;
}

// The bare bitstream, without EXIF.
std::vector<uint8_t> EncodeWebpPicture(const WebpSpec& spec) {
    WebPPicture picture;
    ImportWebp(spec, picture);
    const WebPConfig config = WebpConfig(spec);
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    if (WebPEncode(&config, &picture) == 0) std::abort();
    // The bytes are copied out first, as clearing the writer on the next line frees the memory
    // they lie in.
    std::vector<uint8_t> out(writer.mem, writer.mem + writer.size);
    WebPMemoryWriterClear(&writer);
    WebPPictureFree(&picture);
    return out;
}

// Takes over the mux: it is deleted here, so callers must not use it afterwards. The assembled
// data belongs to libwebp and is copied before it is cleared.
std::vector<uint8_t> Assemble(WebPMux* mux) {
    WebPData assembled;
    WebPDataInit(&assembled);
    if (WebPMuxAssemble(mux, &assembled) != WEBP_MUX_OK) std::abort();
    std::vector<uint8_t> out(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    return out;
}

}  // namespace

// The writers use the libraries' default error handling: a fixture that cannot be written
// ends the test program, which then fails.
std::vector<uint8_t> EncodePng(const PngSpec& spec) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Replaces libpng's file output and has to be in place before png_write_info sends the first
    // bytes.
    png_set_write_fn(png, &out, AppendToVector, NoFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(spec.width),
                 static_cast<png_uint_32>(spec.height), spec.bit_depth, spec.colour_type,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    for (Colour c : spec.palette) {
        palette.push_back({static_cast<png_byte>(RedOf(c)), static_cast<png_byte>(GreenOf(c)),
                           static_cast<png_byte>(BlueOf(c))});
    }
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    // Starts as all zeros, and the transparent_rgb branch passes it on unchanged, so the colour
    // marked transparent there is black.
    png_color_16 trans{};
    // At most one kind of transparency is written, with the palette's alpha taking precedence. A
    // grey level of 0 is a valid choice, which is why a negative value stands for none.
    if (!spec.palette_alpha.empty()) {
        png_set_tRNS(png, info, spec.palette_alpha.data(),
                     static_cast<int>(spec.palette_alpha.size()), nullptr);
    } else if (spec.transparent_grey >= 0) {
        trans.gray = static_cast<png_uint_16>(spec.transparent_grey);
        png_set_tRNS(png, info, nullptr, 1, &trans);
    } else if (spec.transparent_rgb) {
        png_set_tRNS(png, info, nullptr, 1, &trans);
    }
    if (spec.filters != 0) png_set_filter(png, 0, spec.filters);
    // Writes the chunks that precede the pixels, so the palette and transparency must have been
    // set by now.
    png_write_info(png, info);
    std::vector<png_bytep> rows;
    // The rows are used as they lie in the spec, so they must already be packed for the bit depth,
    // with 16-bit samples high byte first as PNG stores them. One row is needed per line of
    // height.
    for (const auto& row : spec.rows) rows.push_back(const_cast<png_bytep>(row.data()));
    // Takes whole rows for interlaced files too; libpng goes over them once per Adam7 pass and
    // picks out the pixels.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The order of the settings matters: jpeg_set_defaults fills the struct from the input colour
// space, and the later calls then override parts of it.
std::vector<uint8_t> EncodeJpeg(const JpegSpec& spec) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr error{};
    // Installed before the compressor is created, since creation itself may report an error. The
    // standard handler prints its message and exits the program.
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer the library allocates and grows the memory itself. The pointer and size
    // are final once jpeg_finish_compress has run.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(spec.width);
    cinfo.image_height = static_cast<JDIMENSION>(spec.height);
    cinfo.input_components = spec.components;
    cinfo.in_color_space = spec.components == 1   ? JCS_GRAYSCALE
                           : spec.components == 4 ? JCS_CMYK
                                                  : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // Zero keeps the default conversion, which stores RGB input as YCbCr. Other values select the
    // colour space inside the file, not that of the samples.
    if (spec.stored_space != 0)
        jpeg_set_colorspace(&cinfo, static_cast<J_COLOR_SPACE>(spec.stored_space));
    // Must follow the two calls above, because choosing a colour space also sets this flag.
    cinfo.write_Adobe_marker = spec.adobe_marker ? TRUE : FALSE;
    jpeg_set_quality(&cinfo, spec.quality, TRUE);
    // The scan script depends on the colour space stored in the file, so it is made after that has
    // been chosen.
    if (spec.progressive) jpeg_simple_progression(&cinfo);
    // Changes the sampling of the first component alone; the others keep their factors. With 2 x 1
    // against 1 x 1, for example, the chroma has half the width and the full height.
    if (spec.luma_h > 0) {
        cinfo.comp_info[0].h_samp_factor = spec.luma_h;
        cinfo.comp_info[0].v_samp_factor = spec.luma_v;
    }
    cinfo.restart_in_rows = spec.restart_rows;
    jpeg_start_compress(&cinfo, TRUE);
    const size_t stride = static_cast<size_t>(spec.width) * static_cast<size_t>(spec.components);
    // The library advances next_scanline as it accepts rows, which ends the loop. The samples must
    // cover width * components bytes for each row.
    while (cinfo.next_scanline < cinfo.image_height) {
        auto row = const_cast<JSAMPROW>(spec.samples.data() + cinfo.next_scanline * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    // Destroying the compressor does not release the output buffer; it came from malloc and is
    // freed separately.
    std::free(buffer);
    return out;
}

// The simple form: 8-bit samples, interleaved, in strips. One sample is written as grey and other
// counts as RGB, with a fourth sample marked as alpha.
void WriteTiff(const std::filesystem::path& path, int width, int height, int samples,
               const std::vector<uint8_t>& pixels, int compression, int orientation,
               int rows_per_strip) {
    TIFFSetWarningHandler(nullptr);
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr) std::abort();
    // TIFFSetField takes variable arguments and reads them by the tag's own type, so the casts
    // here and below must match what libtiff expects for each tag.
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(samples));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(8));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                 static_cast<uint16_t>(samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, static_cast<uint16_t>(PLANARCONFIG_CONTIG));
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, static_cast<uint16_t>(compression));
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(rows_per_strip));
    if (samples == 4) {
        // Declares the fourth sample as alpha that has not been multiplied into the colours.
        const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(1), extra);
    }
    // Orientation 1 is the format's default, so the tag is left out and such files also cover the
    // case of a missing tag.
    if (orientation != 1) {
        TIFFSetField(tiff, TIFFTAG_ORIENTATION, static_cast<uint16_t>(orientation));
    }
    const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(samples);
    for (int y = 0; y < height; ++y) {
        TIFFWriteScanline(tiff,
                          const_cast<uint8_t*>(pixels.data() + static_cast<size_t>(y) * stride),
                          static_cast<uint32_t>(y), 0);
    }
    TIFFClose(tiff);
}

// The general form adds 16-bit samples, separate planes, tiles and grey with alpha. Strips and
// tiles share one loop that fills a block and writes it.
void WriteTiff(const std::filesystem::path& path, const TiffSpec& spec) {
    TIFFSetWarningHandler(nullptr);
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr) std::abort();
    const auto u16 = [](int v) { return static_cast<uint16_t>(v); };
    const auto u32 = [](int v) { return static_cast<uint32_t>(v); };
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, u32(spec.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, u32(spec.height));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, u16(spec.samples));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, u16(spec.bits));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                 u16(spec.samples <= 2 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG,
                 u16(spec.planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG));
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, u16(spec.compression));
    // Two samples are grey and alpha, four are RGB and alpha. The spec says which kind of alpha
    // the extra sample holds.
    if (spec.samples == 2 || spec.samples == 4) {
        const uint16_t extra[] = {u16(spec.alpha)};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, u16(1), extra);
    }
    if (spec.orientation != 1) TIFFSetField(tiff, TIFFTAG_ORIENTATION, u16(spec.orientation));
    const bool tiled = spec.tile_width > 0;
    if (tiled) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, u32(spec.tile_width));
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, u32(spec.tile_height));
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, u32(spec.rows_per_strip));
    }
    // 1 for 8-bit and 2 for 16-bit samples; put copies two bytes whenever this is not 1.
    const size_t bytes = static_cast<size_t>(spec.bits / 8);
    // Sample `s` of pixel (x, y) stored at `out`, or zeros outside the picture.
    const auto put = [&](uint8_t* out, int x, int y, int s) {
        uint16_t v = 0;
        // Tiles at the right and bottom edges reach past the picture, and those places get zeros.
        // Inside it, values is interleaved by pixel: at width 3 with 4 samples, sample 1 of pixel
        // (2, 1) is at (1 * 3 + 2) * 4 + 1 = 21.
        if (x < spec.width && y < spec.height) {
            v = spec.values[(static_cast<size_t>(y) * static_cast<size_t>(spec.width) +
                             static_cast<size_t>(x)) *
                                static_cast<size_t>(spec.samples) +
                            static_cast<size_t>(s)];
        }
        if (bytes == 1) {
            *out = static_cast<uint8_t>(v);
        } else {
            // Keeps the machine's byte order, which is what libtiff expects from its caller.
            std::memcpy(out, &v, sizeof v);
        }
    };
    // Planes times interleaved gives the sample count either way: three RGB samples are 3 planes
    // of 1 or 1 plane of 3.
    const int planes = spec.planes ? spec.samples : 1;
    const int interleaved = spec.planes ? 1 : spec.samples;
    const int block_width = tiled ? spec.tile_width : spec.width;
    // Without tiles a block is a single full row, as TIFFWriteScanline takes one row at a time.
    const int block_height = tiled ? spec.tile_height : 1;
    std::vector<uint8_t> block(static_cast<size_t>(block_width) *
                               static_cast<size_t>(block_height) *
                               static_cast<size_t>(interleaved) * bytes);
    for (int plane = 0; plane < planes; ++plane) {
        for (int top = 0; top < spec.height; top += block_height) {
            // Steps by whole blocks: a width of 20 with 16-wide tiles gives tiles at 0 and 16, the
            // second with 12 columns of zeros.
            for (int left = 0; left < spec.width; left += block_width) {
                uint8_t* out = block.data();
                for (int y = top; y < top + block_height; ++y) {
                    for (int x = left; x < left + block_width; ++x) {
                        for (int s = 0; s < interleaved; ++s, out += bytes) {
                            put(out, x, y, spec.planes ? plane : s);
                        }
                    }
                }
                if (tiled) {
                    TIFFWriteTile(tiff, block.data(), u32(left), u32(top), 0, u16(plane));
                } else {
                    TIFFWriteScanline(tiff, block.data(), u32(top), u16(plane));
                }
            }
        }
    }
    TIFFClose(tiff);
}

namespace {

constexpr Colour kCells[] = {
    MakeColour(230, 30, 30),  MakeColour(30, 200, 30),  MakeColour(30, 30, 230),   // A B C
    MakeColour(230, 230, 30), MakeColour(30, 220, 220), MakeColour(220, 30, 220),  // D E F
};

}  // namespace

// Each entry holds the orientation, the number of cells across and the rows as seen, parted by
// slashes. Orientations 5 to 8 swap the sides: 6 turns the stored ABC/DEF clockwise, so D and A
// form the first row.
const SeenCells kSeenCells[8] = {
    {1, 3, "ABC/DEF"},  {2, 3, "CBA/FED"},  {3, 3, "FED/CBA"},  {4, 3, "DEF/ABC"},
    {5, 2, "AD/BE/CF"}, {6, 2, "DA/EB/FC"}, {7, 2, "FC/EB/DA"}, {8, 2, "CF/BE/AD"},
};

// Accepts the letters A to F. The slash in the kSeenCells strings is a separator and must be
// skipped before calling this.
Colour CellColour(char cell) {
    return kCells[cell - 'A'];
}

std::vector<uint8_t> StoredCells(int side) {
    std::vector<uint8_t> rgb;
    for (int y = 0; y < 2 * side; ++y) {
        for (int x = 0; x < 3 * side; ++x) {
            // Integer division finds the cell: with side 8, pixel (17, 9) gives 1 * 3 + 2 = 5,
            // which is F.
            const Colour c = kCells[(y / side) * 3 + x / side];
            rgb.push_back(static_cast<uint8_t>(RedOf(c)));
            rgb.push_back(static_cast<uint8_t>(GreenOf(c)));
            rgb.push_back(static_cast<uint8_t>(BlueOf(c)));
        }
    }
    return rgb;
}

std::vector<uint8_t> StoredCellsJpeg(int side) {
    JpegSpec spec;
    spec.width = 3 * side;
    spec.height = 2 * side;
    // These are RGB triples, so the component count that JpegSpec starts with has to be three.
    // Compression alters the colours slightly, so compare them with some tolerance.
    spec.samples = StoredCells(side);
    return EncodeJpeg(spec);
}

// A minimal TIFF structure of 26 bytes: 8 of header, 2 for the entry count, 12 for the entry and 4
// for the next directory. The "Exif" prefix that JPEG needs is not included; WithExifSegment adds
// it.
std::vector<uint8_t> OrientationExif(int orientation, bool big_endian) {
    std::vector<uint8_t> out;
    out.push_back(big_endian ? 'M' : 'I');
    out.push_back(big_endian ? 'M' : 'I');
    PutU16(out, 42, big_endian);
    PutU32(out, 8, big_endian);  // the directory follows the header
    PutU16(out, 1, big_endian);  // one entry: Orientation, one SHORT
    PutU16(out, 274, big_endian);
    PutU16(out, 3, big_endian);
    PutU32(out, 1, big_endian);
    // A SHORT sits at the start of the four-byte value field in both byte orders, so the two zero
    // bytes follow it: 6 is 00 06 00 00 or 06 00 00 00.
    PutU16(out, static_cast<uint32_t>(orientation), big_endian);
    PutU16(out, 0, big_endian);
    PutU32(out, 0, big_endian);  // no next directory
    return out;
}

std::vector<uint8_t> WithExifSegment(const std::vector<uint8_t>& jpeg,
                                     const std::vector<uint8_t>& block) {
    // The length counts its own two bytes and the six of the prefix, but not the marker: a 26-byte
    // block gives 34. It is stored in 16 bits, so a block can have at most 65527 bytes.
    const size_t length = 2 + 6 + block.size();
    std::vector<uint8_t> segment = {
        0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length), 'E', 'x', 'i', 'f', 0, 0};
    segment.insert(segment.end(), block.begin(), block.end());
    std::vector<uint8_t> out = jpeg;
    // The segment goes directly behind the two-byte start marker, so the input must be a JPEG that
    // begins with one.
    out.insert(out.begin() + 2, segment.begin(), segment.end());
    return out;
}

std::vector<uint8_t> EncodeGif(const GifSpec& spec) {
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, AppendGif, &error);
    if (gif == nullptr) std::abort();
    // Selects GIF89a, the version that has the graphics control extension used for transparency
    // below.
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = GifPalette(spec.palette);
    if (EGifPutScreenDesc(gif, spec.width, spec.height, 8, spec.background, global) == GIF_ERROR)
        std::abort();
    // Giflib copied the map into its own state, so this one can be released at once; the frames'
    // local maps are handled the same way.
    GifFreeMapObject(global);
    for (const GifFrame& frame : spec.frames) {
        // Index 0 can be the transparent one, so a negative value means none. The extension
        // applies to the image that follows it and must be written before the image descriptor.
        if (frame.transparent >= 0) {
            GraphicsControlBlock control{};
            control.DisposalMode = DISPOSAL_UNSPECIFIED;
            control.TransparentColor = frame.transparent;
            GifByteType block[4];
            const size_t length = EGifGCBToExtension(&control, block);
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), block);
        }
        ColorMapObject* local = GifPalette(frame.palette);
        if (EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height,
                             frame.interlaced, local) == GIF_ERROR)
            std::abort();
        GifFreeMapObject(local);
        // An interlaced frame's rows are written in the order of its four passes.
        std::vector<int> order;
        if (frame.interlaced) {
            // Giflib writes lines in the order it gets them and does not reorder. For a height of
            // 10 the passes give 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
            for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
                for (int y = start; y < frame.height; y += step) order.push_back(y);
            }
        } else {
            for (int y = 0; y < frame.height; ++y) order.push_back(y);
        }
        for (int y : order) {
            auto* row = const_cast<GifPixelType*>(frame.indices.data() +
                                                  static_cast<size_t>(y) * size_t(frame.width));
            if (EGifPutLine(gif, row, frame.width) == GIF_ERROR) std::abort();
        }
    }
    // Closing writes the end of the file and frees gif, so the vector is complete after this call.
    if (EGifCloseFile(gif, &error) == GIF_ERROR) std::abort();
    return out;
}

std::vector<uint8_t> EncodeWebp(const WebpSpec& spec) {
    const std::vector<uint8_t> bare = EncodeWebpPicture(spec);
    // Without EXIF the encoder's output is already a whole file, so the mux is needed just for the
    // extra chunk.
    if (spec.exif.empty()) return bare;
    WebPMux* mux = WebPMuxNew();
    const WebPData image{bare.data(), bare.size()};
    const WebPData exif{spec.exif.data(), spec.exif.size()};
    // The last argument, 1, asks the mux to copy the data, so it does not depend on the vectors
    // behind image and exif.
    if (WebPMuxSetImage(mux, &image, 1) != WEBP_MUX_OK ||
        WebPMuxSetChunk(mux, "EXIF", &exif, 1) != WEBP_MUX_OK)
        std::abort();
    return Assemble(mux);
}

std::vector<uint8_t> EncodeWebpAnimation(int width, int height,
                                         const std::vector<WebpFrame>& frames) {
    WebPMux* mux = WebPMuxNew();
    if (WebPMuxSetCanvasSize(mux, width, height) != WEBP_MUX_OK) std::abort();
    WebPMuxAnimParams params{};
    params.bgcolor = 0xFFFFFFFFu;
    params.loop_count = 0;
    if (WebPMuxSetAnimationParams(mux, &params) != WEBP_MUX_OK) std::abort();
    for (const WebpFrame& frame : frames) {
        const std::vector<uint8_t> bare = EncodeWebpPicture(frame.picture);
        WebPMuxFrameInfo info{};
        info.bitstream = WebPData{bare.data(), bare.size()};
        // WebP stores frame offsets in units of two pixels, so odd values cannot be represented
        // and the mux rounds them down to even ones.
        info.x_offset = frame.left;
        info.y_offset = frame.top;
        info.duration = 100;
        info.id = WEBP_CHUNK_ANMF;
        info.dispose_method = WEBP_MUX_DISPOSE_NONE;
        // The frame replaces the canvas pixels under it, transparent ones included, and the
        // disposal above leaves the result in place for the next frame.
        info.blend_method = WEBP_MUX_NO_BLEND;
        // Copying is essential here, as bare is destroyed at the end of the loop body while the
        // mux is assembled after the loop.
        if (WebPMuxPushFrame(mux, &info, 1) != WEBP_MUX_OK) std::abort();
    }
    return Assemble(mux);
}

}  // namespace glyphcast::testing
