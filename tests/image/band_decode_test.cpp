// A large JPEG is decoded in two bands at once: the lower band's decoder reads past the upper
// band's data without decoding its pixels. Each band must give exactly the rows the whole
// decode gives, for every sampling and restart layout and split point, and anything unusual in
// the data must send the load back to the ordinary decode.
#include <png.h>
#include <zlib.h>

#include <algorithm>

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "base/processors.h"
#include "codec_fixtures.h"
#include "image/band_decode.h"
#include "image/decoder.h"
#include "image_test_support.h"

namespace glyphcast {
namespace {

using testing::Pixels;

// Smooth shapes with fine grain, so that upsampled chroma differs from row to row.
std::vector<uint8_t> Samples(int width, int height, int components) {
    std::vector<uint8_t> out;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto grain = static_cast<uint8_t>((x * 7919 + y * 104729) % 23);
            out.push_back(static_cast<uint8_t>(x * 255 / width + grain));
            if (components == 1) continue;
            out.push_back(static_cast<uint8_t>(y * 255 / height + grain));
            out.push_back(static_cast<uint8_t>((x * 3 + y * 5) % 256));
        }
    }
    return out;
}

// Keeps every row it gets, by row number.
class RowStore final : public RowSink {
  public:
    RowStore(int width, int height) : width_(width), rows_(static_cast<size_t>(height)) {}
    void PutRow(int y, const Colour* pixels) override {
        auto& row = rows_[static_cast<size_t>(y)];
        for (int x = 0; x < width_; ++x) row.push_back(pixels[x] & 0x00FFFFFFu);
    }
    const std::vector<Colour>& Row(int y) const { return rows_[static_cast<size_t>(y)]; }

  private:
    int width_;
    std::vector<std::vector<Colour>> rows_;
};

struct Layout {
    const char* name;
    int components;
    int luma_h;
    int luma_v;
    int restart_rows;
};

constexpr Layout kLayouts[] = {
    {"4:4:4", 3, 1, 1, 0}, {"4:2:2", 3, 2, 1, 0}, {"4:2:0", 3, 2, 2, 0},
    {"4:4:0", 3, 1, 2, 0}, {"grey", 1, 1, 1, 0},  {"4:2:0 with restarts", 3, 2, 2, 2},
};

std::vector<uint8_t> Encode(const Layout& layout, int width, int height) {
    return testing::EncodeJpeg({.width = width,
                                .height = height,
                                .components = layout.components,
                                .quality = 90,
                                .luma_h = layout.luma_h,
                                .luma_v = layout.luma_v,
                                .restart_rows = layout.restart_rows,
                                .samples = Samples(width, height, layout.components)});
}

TEST(JpegBandTest, EachBandEqualsTheWholeDecodeForEveryLayoutAndSplit) {
    constexpr int kW = 101;
    constexpr int kH = 83;
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        const std::vector<uint8_t> file = Encode(layout, kW, kH);
        const Result<Picture> loaded = testing::LoadBytes(file);
        ASSERT_TRUE(loaded) << loaded.reason();
        const Pixels whole = testing::PixelsOf(loaded);
        for (const int split : {1, 7, 8, 9, 15, 16, 17, 33, kH / 2, kH - 1}) {
            SCOPED_TRACE("split at " + std::to_string(split));
            auto upper = MakeJpegDecoder();
            auto lower = MakeJpegDecoder();
            ASSERT_NE(upper->Probe(file), ProbeResult::kNotThisFormat);
            ASSERT_NE(lower->Probe(file), ProbeResult::kNotThisFormat);
            ASSERT_TRUE(upper->DecodesBands());
            RowStore rows(kW, kH);
            EXPECT_TRUE(upper->DecodeBand(rows, 0, split));
            EXPECT_TRUE(lower->DecodeBand(rows, split, kH));
            for (int y = 0; y < kH; ++y) {
                const std::vector<Colour> expected(whole.pixels.begin() + y * kW,
                                                   whole.pixels.begin() + (y + 1) * kW);
                ASSERT_EQ(rows.Row(y), expected) << "row " << y;
            }
        }
    }
}

TEST(JpegBandTest, DamagedOrMultiScanFilesAreNotDecodedInBands) {
    constexpr int kW = 64;
    constexpr int kH = 64;
    const std::vector<uint8_t> file = Encode(kLayouts[2], kW, kH);
    std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<long>(file.size() / 3));
    std::vector<uint8_t> corrupt = file;
    corrupt[corrupt.size() / 3] = 0xFF;  // a marker where entropy data should be
    corrupt[corrupt.size() / 3 + 1] = 0xD5;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int begin;
        bool decodes_bands;
    };
    const Case cases[] = {
        {"cut in the upper band, lower band", cut, kH / 2, true},
        {"cut, upper band reaching the cut", cut, 0, true},
        {"a marker inside the data, lower band", corrupt, kH / 2, true},
        {"progressive",
         testing::EncodeJpeg(
             {.width = kW, .height = kH, .progressive = true, .samples = Samples(kW, kH, 3)}),
         0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoder = MakeJpegDecoder();
        ASSERT_NE(decoder->Probe(c.bytes), ProbeResult::kNotThisFormat);
        EXPECT_EQ(decoder->DecodesBands(), c.decodes_bands);
        RowStore rows(kW, kH);
        const int end = c.begin == 0 ? kH / 2 + 8 : kH;
        EXPECT_FALSE(decoder->DecodeBand(rows, c.begin, end));
    }
}

// Loads `bytes` rescaled to one pixel less a side, from memory and from a file, and expects
// exactly the whole picture rescaled (nearly every source pixel shows in such a result on its
// own, so a single wrong byte cannot vanish in an average), decoded on two threads or not.
void ExpectRescaledLoadsEqualWhole(const std::vector<uint8_t>& bytes, const std::string& path,
                                   bool two_threads) {
    testing::WriteFile(path, bytes);
    const Result<Picture> loaded = testing::LoadBytes(bytes);
    ASSERT_TRUE(loaded) << loaded.reason();
    const PictureSize size{loaded->width() - 1, loaded->height() - 1};
    const Result<Picture> resized = ResizePicture(*loaded, size.width, size.height);
    ASSERT_TRUE(resized);
    const Pixels expected = testing::PixelsOf(resized);
    const SizeRule rule = [size](PictureSize) { return size; };
    const uint64_t before = FastPathDecodes();
    const Result<Picture> from_memory =
        LoadPictureResizedFromMemory(bytes.data(), bytes.size(), rule);
    ASSERT_TRUE(from_memory);
    EXPECT_EQ(testing::PixelsOf(from_memory).pixels, expected.pixels);
    const Result<Picture> from_file = LoadPictureResized(path, rule);
    ASSERT_TRUE(from_file) << from_file.reason();
    EXPECT_EQ(testing::PixelsOf(from_file).pixels, expected.pixels);
    EXPECT_EQ(FastPathDecodes() - before, two_threads && UsableProcessors() >= 2 ? 2u : 0u);
}

// Through the loader: a picture large enough for two bands loads rescaled exactly as the whole
// picture rescaled does, from memory and from a file; damage falls back to the ordinary
// decode with the same result.
TEST(JpegBandTest, LargePicturesLoadRescaledInTwoBandsExactlyAsWhole) {
    constexpr int kW = 1709;
    constexpr int kH = 1301;
    const std::vector<uint8_t> file = Encode(kLayouts[2], kW, kH);
    std::vector<uint8_t> corrupt = file;
    corrupt[corrupt.size() * 4 / 5] = 0xFF;
    corrupt[corrupt.size() * 4 / 5 + 1] = 0xD3;
    std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<long>(file.size() / 4));
    testing::TempDir dir;
    const std::string path = (dir.path() / "large.jpg").string();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool in_bands;
    };
    const Case cases[] = {{"clean", file, true},
                          {"a marker inside the lower band's data", corrupt, false},
                          {"cut in the upper band", cut, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectRescaledLoadsEqualWhole(c.bytes, path, c.in_bands);
    }
}

// The offsets of a PNG file's chunks of one type, at their length field.
std::vector<size_t> ChunksOf(const std::vector<uint8_t>& png, const char* type) {
    std::vector<size_t> found;
    for (size_t at = 8; at + 12 <= png.size();) {
        const size_t length = size_t{png[at]} << 24 | size_t{png[at + 1]} << 16 |
                              size_t{png[at + 2]} << 8 | size_t{png[at + 3]};
        if (std::equal(type, type + 4, png.begin() + static_cast<long>(at) + 4))
            found.push_back(at);
        at += length + 12;
    }
    return found;
}

// A large non-interlaced 8-bit PNG is inflated on one thread while its filters are reversed
// on another. Every filter type, with and without alpha, must load as libpng's rows do, and
// any damage must fall back to libpng with the same result.
TEST(PngTwoThreadTest, LargePngsLoadRescaledExactlyAsLibpngRowsForEveryFilterAndDamage) {
    constexpr int kW = 1511;
    constexpr int kH = 1399;
    const std::vector<uint8_t> rgb = Samples(kW, kH, 3);
    std::vector<std::vector<uint8_t>> rows(kH);
    std::vector<std::vector<uint8_t>> rgba_rows(kH);
    for (int y = 0; y < kH; ++y) {
        rows[static_cast<size_t>(y)].assign(rgb.begin() + y * kW * 3,
                                            rgb.begin() + (y + 1) * kW * 3);
        for (int x = 0; x < kW; ++x) {
            const auto* p = &rgb[(static_cast<size_t>(y) * kW + static_cast<size_t>(x)) * 3];
            rgba_rows[static_cast<size_t>(y)].insert(
                rgba_rows[static_cast<size_t>(y)].end(),
                {p[0], p[1], p[2], static_cast<uint8_t>(x + y)});
        }
    }
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
        bool two_threads;
    };
    std::vector<Case> cases;
    const struct {
        const char* name;
        int filters;
    } filters[] = {{"none", PNG_FILTER_NONE},   {"sub", PNG_FILTER_SUB},
                   {"up", PNG_FILTER_UP},       {"average", PNG_FILTER_AVG},
                   {"paeth", PNG_FILTER_PAETH}, {"all", PNG_ALL_FILTERS}};
    for (const auto& f : filters) {
        cases.push_back(
            {std::string("rgb, filter ") + f.name,
             testing::EncodePng({.width = kW, .height = kH, .rows = rows, .filters = f.filters}),
             true});
    }
    const std::vector<uint8_t> rgba = testing::EncodePng(
        {.width = kW, .height = kH, .colour_type = PNG_COLOR_TYPE_RGB_ALPHA, .rows = rgba_rows});
    cases.push_back({"rgba", rgba, true});
    const std::vector<uint8_t>& clean = cases.back().bytes;
    const std::vector<size_t> idats = ChunksOf(clean, "IDAT");
    ASSERT_GT(idats.size(), 4u);
    const size_t middle = idats[idats.size() / 2];

    std::vector<uint8_t> bad_checksum = clean;
    bad_checksum[idats[idats.size() / 2 + 1] - 1] ^= 0x01;  // the last byte of a chunk's CRC
    cases.push_back({"an IDAT checksum wrong", bad_checksum, false});
    std::vector<uint8_t> cut(clean.begin(), clean.begin() + static_cast<long>(middle + 100));
    cases.push_back({"cut inside an IDAT chunk", cut, false});
    std::vector<uint8_t> wrong_filter =
        testing::EncodePng({.width = kW, .height = kH, .rows = rows, .filters = PNG_FILTER_NONE});
    // With filter type 0 and no compression gain to speak of, a stored byte early on is no
    // filter byte; instead corrupt the zlib stream itself, which zlib rejects.
    const std::vector<size_t> plain_idats = ChunksOf(wrong_filter, "IDAT");
    wrong_filter[plain_idats[plain_idats.size() / 2] + 8 + 17] ^= 0xFF;
    cases.push_back({"damaged compressed data", wrong_filter, false});

    testing::TempDir dir;
    const std::string path = (dir.path() / "large.png").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectRescaledLoadsEqualWhole(c.bytes, path, c.two_threads);
    }
}

// A PNG of 8-bit RGB rows written by hand, each row's filter type byte as given: libpng's
// writer never writes a type PNG does not define.
std::vector<uint8_t> PngWithFilterTypes(int width, int height, const std::vector<uint8_t>& types) {
    const std::vector<uint8_t> samples = Samples(width, height, 3);
    const size_t row_bytes = size_t(width) * 3;
    std::vector<uint8_t> raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(types[size_t(y)]);
        raw.insert(raw.end(), samples.begin() + long(size_t(y) * row_bytes),
                   samples.begin() + long(size_t(y + 1) * row_bytes));
    }
    uLongf packed_size = compressBound(raw.size());
    std::vector<uint8_t> packed(packed_size);
    EXPECT_EQ(compress2(packed.data(), &packed_size, raw.data(), raw.size(), 1), Z_OK);
    packed.resize(packed_size);

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto put32 = [&png](uint32_t v) {
        for (int shift : {24, 16, 8, 0}) png.push_back(uint8_t(v >> shift));
    };
    const auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
        put32(uint32_t(data.size()));
        const size_t start = png.size();
        png.insert(png.end(), type, type + 4);
        png.insert(png.end(), data.begin(), data.end());
        put32(uint32_t(crc32(0, png.data() + start, uInt(png.size() - start))));
    };
    std::vector<uint8_t> header;
    for (uint32_t v : {uint32_t(width), uint32_t(height)}) {
        for (int shift : {24, 16, 8, 0}) header.push_back(uint8_t(v >> shift));
    }
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, filters, no interlace
    chunk("IHDR", header);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return png;
}

// A filter type PNG does not define (5 and above) is damage wherever it stands: the rows read
// on two threads must not pass such a row on as if it were unfiltered, but leave the file to
// libpng, so that the rescaled load ends as the whole load does.
TEST(PngTwoThreadTest, AnUndefinedFilterTypeEndsTheRescaledLoadAsTheWholeLoad) {
    constexpr int kW = 1511;
    constexpr int kH = 1399;
    const struct {
        const char* name;
        int row;
        uint8_t type;
    } cases[] = {{"first row, type 5", 0, 5},
                 {"middle row, type 255", kH / 2, 255},
                 {"last row, type 5", kH - 1, 5}};
    testing::TempDir dir;
    const std::string path = (dir.path() / "undefined_filter.png").string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> types(kH, 0);
        types[size_t(c.row)] = c.type;
        const std::vector<uint8_t> bytes = PngWithFilterTypes(kW, kH, types);
        testing::WriteFile(path, bytes);
        const PictureSize size{kW - 1, kH - 1};
        const SizeRule rule = [size](PictureSize) { return size; };

        const Result<Picture> loaded = testing::LoadBytes(bytes);
        const bool whole = loaded.ok();
        const Pixels expected =
            whole ? testing::PixelsOf(ResizePicture(*loaded, size.width, size.height)) : Pixels{};
        const uint64_t before = FastPathDecodes();
        const Result<Picture> from_memory =
            LoadPictureResizedFromMemory(bytes.data(), bytes.size(), rule);
        EXPECT_EQ(from_memory.ok(), whole);
        if (whole) {
            EXPECT_EQ(testing::PixelsOf(from_memory).pixels, expected.pixels);
        }
        const Result<Picture> from_file = LoadPictureResized(path, rule);
        EXPECT_EQ(from_file.ok(), whole);
        if (whole) {
            EXPECT_EQ(testing::PixelsOf(from_file).pixels, expected.pixels);
        }
        EXPECT_EQ(FastPathDecodes(), before) << "a damaged file counted as read on two threads";
    }
}

}  // namespace
}  // namespace glyphcast
