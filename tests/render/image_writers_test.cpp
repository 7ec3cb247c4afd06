#include "render/image_writers.h"

#include <jpeglib.h>
#include <png.h>
#include <signal.h>
#include <sys/resource.h>
#include <zlib.h>

#include <gtest/gtest.h>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include "image/picture_load.h"
#include "render/encoders.h"
#include "render/row_buffer.h"
#include "render_test_support.h"

namespace glyphcast {
namespace {

using namespace testing_support;

class ImageWritersTest : public TempFolderTest {
  protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        RegisterEncoders();
    }
};

// Pseudo-random pixels, which neither deflate nor JPEG can squeeze much.
std::vector<Colour> Noise(int width, int height) {
    std::vector<Colour> pixels;
    uint32_t state = 12345;
    for (int i = 0; i < width * height; ++i) {
        state = state * 1664525u + 1013904223u;
        pixels.push_back(state >> 8);
    }
    return pixels;
}

TEST_F(ImageWritersTest, BmpOfA29By23PictureHasTheExactHeader) {
    const Picture picture = MakePicture(29, 23, Gradient(29, 23));
    ASSERT_TRUE(SavePictureFile(picture.View(), Path("glyphs.bmp"), kBmpWriter, 7));
    std::vector<uint8_t> bytes = ReadBytes(dir_ / "glyphs.bmp");
    ASSERT_EQ(bytes.size(), 2078u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    struct Field {
        size_t offset;
        int size;
        uint32_t value;
        const char* name;
    };
    const Field fields[] = {
        {2, 4, 2078, "file size"},
        {6, 2, 0, "reserved"},
        {8, 2, 0, "reserved"},
        {10, 4, 54, "pixel offset"},
        {14, 4, 40, "header size"},
        {18, 4, 29, "width"},
        {22, 4, 23, "height"},
        {26, 2, 1, "planes"},
        {28, 2, 24, "bits per pixel"},
        {30, 4, 0, "compression"},
        {34, 4, 88 * 23, "pixel data size"},
        {38, 4, 0, "x resolution"},
        {42, 4, 0, "y resolution"},
        {46, 4, 0, "colours used"},
        {50, 4, 0, "important colours"},
    };
    for (const Field& f : fields) {
        uint32_t actual = f.size == 2 ? Le16(bytes, f.offset) : Le32(bytes, f.offset);
        EXPECT_EQ(actual, f.value) << f.name << " at offset " << f.offset;
    }
}

// Every width modulo 4 and a height above one: rows must come bottom-up, blue-green-red, each
// padded to 3 x width + width mod 4 with the padding ignored by any reader.
TEST_F(ImageWritersTest, BmpRowsRoundTripForEveryPaddingWidth) {
    for (int width : {1, 2, 3, 4, 5, 29}) {
        SCOPED_TRACE("width " + std::to_string(width));
        const int height = 5;
        std::vector<Colour> source = Gradient(width, height);
        const Picture picture = MakePicture(width, height, source);
        ASSERT_TRUE(SavePictureFile(picture.View(), Path("g.bmp"), kBmpWriter, 7));
        std::vector<uint8_t> bytes = ReadBytes(dir_ / "g.bmp");
        const size_t stride = static_cast<size_t>(3 * width + width % 4);
        ASSERT_EQ(stride % 4, 0u);
        ASSERT_EQ(bytes.size(), 54 + stride * height);
        for (int y = 0; y < height; ++y) {
            const size_t row = 54 + stride * static_cast<size_t>(height - 1 - y);
            for (int x = 0; x < width; ++x) {
                Colour c = source[static_cast<size_t>(y * width + x)];
                const size_t at = row + 3 * static_cast<size_t>(x);
                ASSERT_EQ(MakeColour(bytes[at + 2], bytes[at + 1], bytes[at]), c)
                    << "pixel " << x << "," << y;
            }
        }
        // The same bytes must come back through the picture loader.
        const Result<Picture> reloaded = LoadPicture(Path("g.bmp"));
        ASSERT_TRUE(reloaded) << reloaded.reason();
        const Raster loaded = reloaded->View();
        ASSERT_EQ(loaded.width, width);
        ASSERT_EQ(loaded.height, height);
        for (int i = 0; i < width * height; ++i) {
            ASSERT_EQ(loaded.pixels[i] & 0xFFFFFFu, source[static_cast<size_t>(i)]) << i;
        }
    }
}

TEST(RowBufferTest, PaddingBytesAreZeroAndStrideIsAMultipleOfFour) {
    std::vector<Colour> pixels = {MakeColour(1, 2, 3), MakeColour(4, 5, 6), MakeColour(7, 8, 9)};
    Raster raster{3, 1, pixels.data()};
    RowBuffer rows(raster);
    ASSERT_EQ(rows.stride(), 12);
    std::vector<uint8_t> out(12, 0xEE);
    rows.CopyRow(0, out.data());
    EXPECT_EQ(out, (std::vector<uint8_t>{3, 2, 1, 6, 5, 4, 9, 8, 7, 0, 0, 0}));
}

struct PngChunk {
    std::string type;
    std::vector<uint8_t> data;
};

// Splits a PNG file into its chunks, checking the signature and every chunk's CRC.
std::vector<PngChunk> ReadChunks(const std::vector<uint8_t>& file) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<PngChunk> chunks;
    if (file.size() < 8 || !std::equal(kSignature, kSignature + 8, file.begin())) {
        ADD_FAILURE() << "no PNG signature";
        return chunks;
    }
    size_t at = 8;
    while (at + 12 <= file.size()) {
        uint32_t length = Be32(file, at);
        if (at + 12 + length > file.size()) {
            ADD_FAILURE() << "chunk runs past the end";
            break;
        }
        PngChunk chunk;
        chunk.type.assign(file.begin() + static_cast<long>(at + 4),
                          file.begin() + static_cast<long>(at + 8));
        chunk.data.assign(file.begin() + static_cast<long>(at + 8),
                          file.begin() + static_cast<long>(at + 8 + length));
        uLong crc = crc32(0, file.data() + at + 4, 4 + length);
        EXPECT_EQ(crc, Be32(file, at + 8 + length)) << "CRC of " << chunk.type;
        chunks.push_back(std::move(chunk));
        at += 12 + length;
    }
    EXPECT_EQ(at, file.size()) << "bytes after the last chunk";
    return chunks;
}

TEST_F(ImageWritersTest, PngHoldsOnlyHeaderDataAndEndWithUnfilteredRows) {
    for (int width : {29, 7, 1}) {
        SCOPED_TRACE("width " + std::to_string(width));
        const int height = 11;
        std::vector<Colour> source = Gradient(width, height);
        const Picture picture = MakePicture(width, height, source);
        ASSERT_TRUE(SavePictureFile(picture.View(), Path("g.png"), kPngEncoder, 7));
        std::vector<PngChunk> chunks = ReadChunks(ReadBytes(dir_ / "g.png"));
        ASSERT_GE(chunks.size(), 3u);
        ASSERT_EQ(chunks.front().type, "IHDR");
        EXPECT_EQ(chunks.back().type, "IEND");
        std::vector<uint8_t> compressed;
        for (size_t i = 1; i + 1 < chunks.size(); ++i) {
            ASSERT_EQ(chunks[i].type, "IDAT") << "chunk " << i;
            compressed.insert(compressed.end(), chunks[i].data.begin(), chunks[i].data.end());
        }
        const std::vector<uint8_t>& ihdr = chunks.front().data;
        ASSERT_EQ(ihdr.size(), 13u);
        EXPECT_EQ(Be32(ihdr, 0), static_cast<uint32_t>(width));
        EXPECT_EQ(Be32(ihdr, 4), static_cast<uint32_t>(height));
        EXPECT_EQ(ihdr[8], 8) << "bit depth";
        EXPECT_EQ(ihdr[9], 2) << "colour type RGB";
        EXPECT_EQ(ihdr[10], 0) << "compression";
        EXPECT_EQ(ihdr[11], 0) << "filter method";
        EXPECT_EQ(ihdr[12], 0) << "interlace";

        // The zlib header's level field says 3, "maximum compression", for level 9.
        ASSERT_GE(compressed.size(), 2u);
        EXPECT_EQ(compressed[1] >> 6, 3);

        const size_t rowBytes = 1 + 3 * static_cast<size_t>(width);
        std::vector<uint8_t> raw(rowBytes * height + 16);
        uLongf rawSize = raw.size();
        ASSERT_EQ(uncompress(raw.data(), &rawSize, compressed.data(), compressed.size()), Z_OK);
        ASSERT_EQ(rawSize, rowBytes * height);
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = raw.data() + rowBytes * static_cast<size_t>(y);
            ASSERT_EQ(row[0], 0) << "filter byte of row " << y;
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = row + 1 + 3 * x;
                ASSERT_EQ(MakeColour(p[0], p[1], p[2]), source[static_cast<size_t>(y * width + x)])
                    << "pixel " << x << "," << y;
            }
        }
    }
}

// The zlib stream a PNG file holds: every IDAT's data in order.
std::vector<uint8_t> ImageData(const std::vector<PngChunk>& chunks) {
    std::vector<uint8_t> compressed;
    for (const PngChunk& chunk : chunks) {
        if (chunk.type == "IDAT") {
            compressed.insert(compressed.end(), chunk.data.begin(), chunk.data.end());
        }
    }
    return compressed;
}

// Reads a PNG with libpng into red, green, blue bytes, top row first; empty when libpng
// refuses the file.
std::vector<uint8_t> DecodeWithLibpng(const std::string& path, int* width, int* height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    *width = static_cast<int>(image.width);
    *height = static_cast<int>(image.height);
    return rgb;
}

// The rows of a picture as the PNG's image data holds them: filter byte 0, then red, green,
// blue per pixel.
std::vector<uint8_t> UnfilteredRows(int width, int height, const std::vector<Colour>& pixels) {
    std::vector<uint8_t> raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        for (int x = 0; x < width; ++x) {
            const Colour c = pixels[static_cast<size_t>(y * width + x)];
            raw.push_back(static_cast<uint8_t>(RedOf(c)));
            raw.push_back(static_cast<uint8_t>(GreenOf(c)));
            raw.push_back(static_cast<uint8_t>(BlueOf(c)));
        }
    }
    return raw;
}

// Counts the polls an encoder makes between its steps.
class EncodeHost : public FixedHost {
  public:
    int stepPolls = 0;
    void PollAfterStep() override { ++stepPolls; }
};

// However the rows are cut into blocks and however many threads compress them, libpng and
// zlib must read back the same pixels: a block primed with the wrong bytes, blocks written out
// of order, a lost end of a block or a wrong checksum over the joined blocks all show here.
// The run's progress covers the rows and ends at 0.
TEST_F(ImageWritersTest, PngBlocksReadBackThroughLibpngForEveryCut) {
    const struct {
        const char* what;
        int width;
        int height;
        size_t blockBytes;
        int threads;
    } cases[] = {
        {"one block", 29, 11, size_t{1} << 20, 0},
        {"a row per block, one thread", 7, 40, 1, 1},
        {"a row per block, four threads", 7, 40, 1, 4},
        {"three rows per block, odd width", 33, 50, 300, 2},
        {"one-pixel column", 1, 70, 8, 3},
        {"rows longer than the dictionary", 12000, 6, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Colour> source = Gradient(c.width, c.height);
        const Picture picture = MakePicture(c.width, c.height, source);
        EncodeHost host;
        DeflateSettings settings;
        settings.blockBytes = c.blockBytes;
        settings.threads = c.threads;
        ASSERT_TRUE(WritePng(Path("b.png"), RowBuffer(picture.View()), &host, settings));

        int width = 0;
        int height = 0;
        const std::vector<uint8_t> rgb = DecodeWithLibpng(Path("b.png"), &width, &height);
        ASSERT_FALSE(rgb.empty()) << "libpng refused the file";
        ASSERT_EQ(width, c.width);
        ASSERT_EQ(height, c.height);
        for (size_t i = 0; i < source.size(); ++i) {
            ASSERT_EQ(MakeColour(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]), source[i])
                << "pixel " << i;
        }
        const std::vector<PngChunk> chunks = ReadChunks(ReadBytes(dir_ / "b.png"));
        const std::vector<uint8_t> compressed = ImageData(chunks);
        ASSERT_GE(compressed.size(), 2u);
        EXPECT_EQ(compressed[0], 0x78);
        EXPECT_EQ(compressed[1], 0xDA) << "maximum compression, no dictionary";
        const std::vector<uint8_t> expected = UnfilteredRows(c.width, c.height, source);
        std::vector<uint8_t> raw(expected.size() + 16);
        uLongf rawSize = raw.size();
        ASSERT_EQ(uncompress(raw.data(), &rawSize, compressed.data(), compressed.size()), Z_OK)
            << "zlib checks the Adler-32 over all blocks";
        raw.resize(rawSize);
        EXPECT_EQ(raw, expected);

        EXPECT_EQ(host.range, c.height);
        ASSERT_GE(host.positions.size(), 2u);
        EXPECT_TRUE(std::is_sorted(host.positions.begin(), host.positions.end() - 1));
        EXPECT_EQ(host.positions[host.positions.size() - 2], c.height);
        EXPECT_EQ(host.positions.back(), 0);
        EXPECT_GE(host.stepPolls, 1);
    }
}

// Each block is primed with the 32 KiB before it, so a row that repeats the row above costs a
// few bytes even when every row is a block of its own. Blocks compressed without it would
// each pay for the whole row again: over 60 x 900 bytes here.
TEST_F(ImageWritersTest, PngBlocksReachBackAcrossTheirStart) {
    const int width = 300;
    const int height = 64;
    const std::vector<Colour> noise = Noise(width, 1);
    std::vector<Colour> pixels;
    for (int y = 0; y < height; ++y) pixels.insert(pixels.end(), noise.begin(), noise.end());
    const Picture picture = MakePicture(width, height, pixels);
    DeflateSettings settings;
    settings.blockBytes = 1;
    settings.threads = 2;
    ASSERT_TRUE(WritePng(Path("r.png"), RowBuffer(picture.View()), nullptr, settings));
    const size_t compressed = ImageData(ReadChunks(ReadBytes(dir_ / "r.png"))).size();
    EXPECT_LT(compressed, 4000u);
}

// Sparse coloured marks on white, as glyph pictures are, large enough for the encoder's own
// blocks to cut it in three. The image data stays within a tenth of what zlib's level 9 makes
// of the same rows in one stream.
TEST_F(ImageWritersTest, PngImageDataStaysWithinATenthOfZlibLevel9) {
    const int width = 1001;
    const int height = 1000;
    std::vector<Colour> pixels(static_cast<size_t>(width) * height, MakeColour(255, 255, 255));
    uint32_t state = 77;
    for (int cellY = 0; cellY + 9 <= height; cellY += 9) {
        for (int cellX = 0; cellX + 9 <= width; cellX += 9) {
            state = state * 1664525u + 1013904223u;
            // A few inks, as the cells of a picture share colours with their neighbours.
            const Colour ink = MakeColour(state >> 30 << 6, state >> 28 << 6 & 0xFF, 40);
            const uint32_t shape = state >> 4;
            for (int i = 0; i < 16; ++i) {
                if ((shape >> i & 1) == 0) continue;
                pixels[static_cast<size_t>((cellY + 1 + i / 2) * width + cellX + 1 + i % 7)] = ink;
            }
        }
    }
    const Picture picture = MakePicture(width, height, pixels);
    ASSERT_TRUE(SavePictureFile(picture.View(), Path("g.png"), kPngEncoder, 7));
    const size_t ours = ImageData(ReadChunks(ReadBytes(dir_ / "g.png"))).size();

    const std::vector<uint8_t> raw = UnfilteredRows(width, height, pixels);
    ASSERT_GT(raw.size(), size_t{2} << 20) << "the picture must span several blocks";
    std::vector<uint8_t> packed(compressBound(raw.size()));
    uLongf level9 = packed.size();
    ASSERT_EQ(compress2(packed.data(), &level9, raw.data(), raw.size(), 9), Z_OK);
    EXPECT_LE(static_cast<double>(ours), 1.10 * static_cast<double>(level9))
        << ours << " bytes against zlib's " << level9;
}

// A write that fails while several threads still compress must stop them all, report the
// failure, keep the earlier file and leave no temporary file behind.
TEST_F(ImageWritersTest, PngWriteFailureAmidBlocksStopsTheWorkers) {
    const Picture picture = MakePicture(200, 200, Noise(200, 200));
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* previous = ::signal(SIGXFSZ, SIG_IGN);
    WriteText(dir_ / "out.png", "earlier");
    struct rlimit small = saved;
    small.rlim_cur = 20000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    DeflateSettings settings;
    settings.blockBytes = 1;
    settings.threads = 2;
    const Outcome result = WritePng(Path("out.png"), RowBuffer(picture.View()), nullptr, settings);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previous);
    EXPECT_FALSE(result.ok());
    EXPECT_FALSE(result.reason().empty());
    EXPECT_EQ(ReadText(dir_ / "out.png"), "earlier");
    EXPECT_EQ(Entries(), 1u) << "a temporary file stayed behind";
}

// Decodes a JPEG's header and pixels with libjpeg; errors end the test through longjmp.
struct DecodedJpeg {
    bool ok = false;
    std::array<std::array<uint16_t, DCTSIZE2>, 2> tables{};
    bool progressive = true;
    bool jfif = false;
    int components = 0;
    int lumaSampling = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

struct JpegFail {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void JpegFailExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegFail*>(cinfo->err)->jump, 1);
}

bool DecodeJpeg(const std::string& path, DecodedJpeg* out) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    jpeg_decompress_struct cinfo;
    JpegFail fail;
    cinfo.err = jpeg_std_error(&fail.mgr);
    fail.mgr.error_exit = &JpegFailExit;
    if (setjmp(fail.jump) != 0) {
        jpeg_destroy_decompress(&cinfo);
        std::fclose(file);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    for (int t = 0; t < 2; ++t) {
        if (cinfo.quant_tbl_ptrs[t] == nullptr) continue;
        for (int i = 0; i < DCTSIZE2; ++i) out->tables[t][i] = cinfo.quant_tbl_ptrs[t]->quantval[i];
    }
    out->progressive = cinfo.progressive_mode;
    out->jfif = cinfo.saw_JFIF_marker;
    out->components = cinfo.num_components;
    out->lumaSampling = cinfo.comp_info[0].h_samp_factor * 10 + cinfo.comp_info[0].v_samp_factor;
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    out->width = static_cast<int>(cinfo.output_width);
    out->height = static_cast<int>(cinfo.output_height);
    out->rgb.resize(static_cast<size_t>(out->width) * out->height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row =
            out->rgb.data() + static_cast<size_t>(cinfo.output_scanline) * out->width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    out->ok = true;
    return true;
}

// The tables libjpeg itself makes for a quality, without forcing baseline values.
std::array<std::array<uint16_t, DCTSIZE2>, 2> LibraryTables(int libraryQuality) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    cinfo.in_color_space = JCS_RGB;
    cinfo.input_components = 3;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, libraryQuality, FALSE);
    std::array<std::array<uint16_t, DCTSIZE2>, 2> tables{};
    for (int t = 0; t < 2; ++t) {
        for (int i = 0; i < DCTSIZE2; ++i) tables[t][i] = cinfo.quant_tbl_ptrs[t]->quantval[i];
    }
    jpeg_destroy_compress(&cinfo);
    return tables;
}

// The frame marker tells baseline (SOF0) from extended sequential (SOF1) coding.
int FrameMarker(const std::vector<uint8_t>& bytes) {
    for (size_t i = 2; i + 1 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] >= 0xC0 && bytes[i + 1] <= 0xC2) return bytes[i + 1];
    }
    return -1;
}

TEST_F(ImageWritersTest, JpegQuantisationTablesAreLibjpegsForTheQualityAsked) {
    const struct {
        int32_t setting;
        int libraryQuality;
        int frameMarker;
    } cases[] = {
        {-1, 0, 0xC1}, {0, 0, 0xC1},  {1, 10, 0xC1},   {2, 20, 0xC1},   {3, 30, 0xC0},
        {7, 70, 0xC0}, {9, 90, 0xC0}, {10, 100, 0xC0}, {11, 100, 0xC0}, {250, 100, 0xC0},
    };
    const Picture picture = MakePicture(29, 23, Gradient(29, 23));
    for (const auto& c : cases) {
        SCOPED_TRACE("quality setting " + std::to_string(c.setting));
        const std::string path = Path("q.jpg");
        ASSERT_TRUE(SavePictureFile(picture.View(), path, kJpegEncoder, c.setting));
        DecodedJpeg decoded;
        ASSERT_TRUE(DecodeJpeg(path, &decoded));
        EXPECT_EQ(decoded.tables, LibraryTables(c.libraryQuality));
        EXPECT_EQ(FrameMarker(ReadBytes(path)), c.frameMarker);
        EXPECT_FALSE(decoded.progressive);
        EXPECT_TRUE(decoded.jfif);
        EXPECT_EQ(decoded.components, 3);
        EXPECT_EQ(decoded.lumaSampling, 22);
        EXPECT_EQ(decoded.width, 29);
        EXPECT_EQ(decoded.height, 23);
    }
}

// Solid colours survive JPEG's loss closely enough to show a swapped channel or a picture
// stored upside down.
TEST_F(ImageWritersTest, JpegKeepsChannelOrderAndRowOrder) {
    const int width = 16, height = 16;
    std::vector<Colour> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pixels.push_back(y < height / 2 ? MakeColour(230, 20, 10) : MakeColour(10, 30, 220));
        }
    }
    const Picture picture = MakePicture(width, height, pixels);
    ASSERT_TRUE(SavePictureFile(picture.View(), Path("c.jpg"), kJpegEncoder, 10));
    DecodedJpeg decoded;
    ASSERT_TRUE(DecodeJpeg(Path("c.jpg"), &decoded));
    auto near = [](int a, int b) { return std::abs(a - b) <= 12; };
    const uint8_t* top = &decoded.rgb[(2 * width + 2) * 3];
    const uint8_t* bottom = &decoded.rgb[(13 * width + 2) * 3];
    EXPECT_TRUE(near(top[0], 230) && near(top[1], 20) && near(top[2], 10))
        << int(top[0]) << "," << int(top[1]) << "," << int(top[2]);
    EXPECT_TRUE(near(bottom[0], 10) && near(bottom[1], 30) && near(bottom[2], 220))
        << int(bottom[0]) << "," << int(bottom[1]) << "," << int(bottom[2]);
}

// A save that cannot happen must leave whatever file had the name alone and leave nothing new
// in the folder.
TEST_F(ImageWritersTest, FailedSavesLeaveEarlierFilesUntouched) {
    const Picture picture = MakePicture(29, 23, Gradient(29, 23));
    const struct {
        const char* what;
        Raster picture;
        const char* name;
        EncoderId encoder;
    } cases[] = {
        {"missing folder, BMP", picture.View(), "no-such-folder/out.bmp", kBmpWriter},
        {"missing folder, JPEG", picture.View(), "no-such-folder/out.jpg", kJpegEncoder},
        {"missing folder, PNG", picture.View(), "no-such-folder/out.png", kPngEncoder},
        {"unregistered encoder", picture.View(), "earlier.gif", 0x00464947},  // "GIF\0"
        {"no picture", Raster{}, "earlier.bmp", kBmpWriter},
        {"no picture, PNG", Raster{}, "earlier.png", kPngEncoder},
        {"path is a folder", picture.View(), "", kPngEncoder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteText(dir_ / "earlier.gif", "earlier gif");
        WriteText(dir_ / "earlier.bmp", "earlier bmp");
        WriteText(dir_ / "earlier.png", "earlier png");
        const size_t before = Entries();
        Outcome saved = SavePictureFile(c.picture, Path(c.name), c.encoder, 7);
        EXPECT_FALSE(saved.ok());
        EXPECT_FALSE(saved.reason().empty());
        EXPECT_EQ(Entries(), before);
        EXPECT_EQ(ReadText(dir_ / "earlier.gif"), "earlier gif");
        EXPECT_EQ(ReadText(dir_ / "earlier.bmp"), "earlier bmp");
        EXPECT_EQ(ReadText(dir_ / "earlier.png"), "earlier png");
    }
    EXPECT_FALSE(SavePictureFile(picture.View(), "", kBmpWriter, 7).ok()) << "empty path";
}

// A file-size limit makes every write past it fail as a full disk would. Each writer must
// report the failure, keep the earlier file and leave no partial one behind.
TEST_F(ImageWritersTest, WriteFailuresAreReportedAndKeepTheEarlierFile) {
    const Picture picture = MakePicture(64, 64, Noise(64, 64));
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* previous = ::signal(SIGXFSZ, SIG_IGN);
    for (EncoderId encoder : {kBmpWriter, kJpegEncoder, kPngEncoder}) {
        SCOPED_TRACE("encoder " + std::to_string(encoder));
        WriteText(dir_ / "out.img", "earlier");
        struct rlimit small = saved;
        small.rlim_cur = 2000;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        Outcome result = SavePictureFile(picture.View(), Path("out.img"), encoder, 10);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_FALSE(result.ok());
        EXPECT_FALSE(result.reason().empty());
        EXPECT_EQ(ReadText(dir_ / "out.img"), "earlier");
        EXPECT_EQ(Entries(), 1u) << "a temporary file stayed behind";
        // Without the limit the same save succeeds, so the limit was the cause.
        EXPECT_TRUE(SavePictureFile(picture.View(), Path("out.img"), encoder, 10).ok());
        EXPECT_GT(ReadBytes(dir_ / "out.img").size(), 2000u);
    }
    ::signal(SIGXFSZ, previous);
}

}  // namespace
}  // namespace glyphcast
