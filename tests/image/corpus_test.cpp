// Decoders against the public image suites. The suites live outside the repository; when
// their folder is missing these tests are skipped.
#include <fnmatch.h>

#include <gtest/gtest.h>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <numeric>
#include <sstream>

#include "image_test_support.h"

namespace glyphcast {
namespace {

namespace fs = std::filesystem;
using testing::Pixels;

// Set by the build; every relative name in these tests is resolved against it.
const fs::path kCorpora = GLYPHCAST_CORPORA_DIR;

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave the helper and let the test run on. It has to come first in a test, since iterating over a
// missing folder throws.
#define REQUIRE_CORPORA()                                                                  \
    if (!fs::is_directory(kCorpora)) {                                                     \
        GTEST_SKIP() << "image corpora not found at " << kCorpora.string()                 \
                     << " (they sit beside the checkout in CI); skipping the suite tests"; \
    }

// Loads through LoadPicture, as the program does; the reason when the load fails.
Result<Pixels> Load(const std::string& relative) {
    const Result<glyphcast::Picture> loaded = LoadPicture((kCorpora / relative).string());
    // Hands the failure on under the new result type, so callers still see the loader's own
    // reason.
    if (!loaded) return loaded.outcome();
    return testing::PixelsOf(loaded);
}

// Binary PBM, PGM and PPM (P4, P5, P6); 16-bit samples keep their high byte.
Pixels ReadPnm(const std::string& relative) {
    std::ifstream in(kCorpora / relative, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxval = 1;
    in >> magic >> width >> height;
    // A P4 header has no maximum value, and reading one would eat into the pixel data. Its maxval
    // stays 1, which also selects one byte a sample below.
    if (magic != "P4") in >> maxval;
    // Exactly one whitespace byte separates the header from the data; left unread, it would shift
    // every sample by one. The header must hold no comment lines, as the reads above expect plain
    // numbers.
    in.get();
    Pixels p{width, height, {}};
    // 16-bit samples are stored high byte first, so the first byte of each pair is the 8-bit value
    // wanted here.
    const int bytes = maxval > 255 ? 2 : 1;
    for (int y = 0; y < height; ++y) {
        // Bitmap rows are padded to whole bytes: 157 pixels take 20 bytes. The other formats have
        // no padding.
        std::vector<uint8_t> row(magic == "P4"
                                     ? size_t(width + 7) / 8
                                     : size_t(width) * size_t(bytes) * (magic == "P6" ? 3 : 1));
        in.read(reinterpret_cast<char*>(row.data()), std::streamsize(row.size()));
        for (int x = 0; x < width; ++x) {
            if (magic == "P4") {
                // The leftmost pixel is the top bit and a set bit means black. Pixel 10 is in byte
                // 1, shifted down by 5.
                const bool black = (row[size_t(x) / 8] >> (7 - x % 8)) & 1;
                p.pixels.push_back(black ? 0 : 0xFFFFFF);
            } else if (magic == "P5") {
                const uint32_t v = row[size_t(x * bytes)];
                p.pixels.push_back(MakeColour(v, v, v));
            } else {
                // Pixel 2 of a 16-bit file starts at byte 12, with its red, green and blue high
                // bytes at 12, 14 and 16.
                const size_t at = size_t(x) * 3 * size_t(bytes);
                p.pixels.push_back(
                    MakeColour(row[at], row[at + size_t(bytes)], row[at + 2 * size_t(bytes)]));
            }
        }
    }
    return p;
}

// tinytga's raw references: 3-byte R, G, B pixels, or 16-bit words expanded by our rule (x8).
Pixels ReadRaw(const std::string& relative, int width, int height, bool words) {
    // The references have no header, so the size comes from the caller, and the file must hold
    // width x height pixels of 2 or 3 bytes.
    const std::vector<uint8_t> raw = testing::ReadFile(kCorpora / relative);
    Pixels p{width, height, {}};
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
        if (words) {
            // The words are stored low byte first, with red in bits 10 to 14, green in 5 to 9 and
            // blue in 0 to 4. A full channel becomes 31 * 8 = 248 rather than 255.
            const uint32_t v = raw[2 * i] | raw[2 * i + 1] << 8;
            p.pixels.push_back(MakeColour(((v >> 10) & 31) * 8, ((v >> 5) & 31) * 8, (v & 31) * 8));
        } else {
            p.pixels.push_back(MakeColour(raw[3 * i], raw[3 * i + 1], raw[3 * i + 2]));
        }
    }
    return p;
}

// How far a decoded channel may stray from its reference. The top five bits serve pictures whose
// 5-bit channels were widened by another rule; the small distances serve 16-bit samples reduced to
// 8 and a JPEG decoded elsewhere.
enum class Match { kExact, kTop5Bits, kWithin1, kWithin3 };

bool Matches(Colour a, Colour b, Match how) {
    // The shifts pick out the three colour channels in turn, and one failing channel fails the
    // pixel.
    for (int shift : {0, 8, 16}) {
        const int x = int((a >> shift) & 0xFF), y = int((b >> shift) & 0xFF);
        switch (how) {
            case Match::kExact:
                if (x != y) return false;
                break;
            case Match::kTop5Bits:
                // Compares the 5-bit levels, not the distance: 248 and 255 are both level 31 and
                // match, while 247 and 248 are levels 30 and 31 and do not.
                if (x >> 3 != y >> 3) return false;
                break;
            case Match::kWithin1:
                if (std::abs(x - y) > 1) return false;
                break;
            case Match::kWithin3:
                if (std::abs(x - y) > 3) return false;
                break;
        }
    }
    return true;
}

// Returns nothing so that it can use ASSERT, which leaves only this function: the calling test
// goes on to its next file. The sizes must agree before the loop, because both pictures are read
// with one index.
void ExpectPicture(const Result<Pixels>& got, const Pixels& want, Match how) {
    ASSERT_TRUE(got.ok()) << got.reason();
    ASSERT_EQ(got->width, want.width);
    ASSERT_EQ(got->height, want.height);
    // Without this, a reference that came out empty would agree with anything.
    ASSERT_FALSE(want.pixels.empty());
    size_t wrong = 0;
    std::string first;
    for (size_t i = 0; i < want.pixels.size(); ++i) {
        if (!Matches(got->pixels[i], want.pixels[i], how)) {
            // Counts all the wrong pixels but describes only the first, so a picture that is wrong
            // throughout gives one message instead of thousands.
            if (wrong++ == 0) {
                // Turns the index into x,y: in a picture 200 wide, pixel 500 is at 100,2.
                first = "first at " + std::to_string(i % size_t(want.width)) + "," +
                        std::to_string(i / size_t(want.width)) + ": " +
                        testing::ColourText(got->pixels[i]) + " instead of " +
                        testing::ColourText(want.pixels[i]);
            }
        }
    }
    EXPECT_EQ(wrong, 0u) << first;
}

Pixels Reference(const std::string& relative) {
    const std::string ext = fs::path(relative).extension().string();
    // The PNM formats are read by the small reader above, which shares no code with the decoders
    // being tested. Any other reference, JPEG included, goes through Load, so a comparison with it
    // shows agreement between two of our own decodes.
    if (ext == ".ppm" || ext == ".pgm" || ext == ".pbm") return ReadPnm(relative);
    const Result<Pixels> p = Load(relative);  // PNG references go through our own PNG decoder
    EXPECT_TRUE(p.ok()) << relative << ": " << p.reason();
    return *p;
}

TEST(CorpusTest, GoodBitmapsMatchTheirReferences) {
    REQUIRE_CORPORA();
    // The suite's own list gives each bitmap's file, group, version and reference in columns
    // separated by tabs.
    std::ifstream index(kCorpora / "bmpsuite" / "index.tsv");
    std::string line;
    std::getline(index, line);  // column names
    int checked = 0;
    while (std::getline(index, line)) {
        std::istringstream fields(line);
        std::string file, group, version, reference;
        std::getline(fields, file, '\t');
        std::getline(fields, group, '\t');
        // The version is not used; reading it moves the stream on to the reference column.
        std::getline(fields, version, '\t');
        std::getline(fields, reference, '\t');
        // Only the group of well-formed files has a reference each decoder is expected to meet.
        if (group != "g") continue;
        SCOPED_TRACE(file);
        // The listed reference of the non-square file is stretched; -e is pixel-exact.
        if (file == "g/pal8nonsquare.bmp") reference = "html/pal8nonsquare-e.png";
        // 16-bit references expand channels by rounding, ours by shifting: top bits agree.
        const Match how = file.rfind("g/rgb16", 0) == 0 ? Match::kTop5Bits : Match::kExact;
        ExpectPicture(Load("bmpsuite/" + file), Reference("bmpsuite/" + reference), how);
        ++checked;
    }
    // An exact count, because an index that is missing or laid out differently would otherwise
    // check nothing and pass.
    EXPECT_EQ(checked, 27);
}

TEST(CorpusTest, GoodFilesMatchTheirReferences) {
    REQUIRE_CORPORA();
    // This reference and its 16-bit counterpart are bare pixel data, so the table names them
    // "raw24" and "raw16" and the loop supplies their size.
    const std::string logo24 = "tga/tinytga/logo_rgb888.raw";
    // Several files share one reference: the same picture stored raw or run-length coded and from
    // different corners, or in strips, tiles and planes, must decode to the same pixels. Exact is
    // the rule; the looser matches are for 5-bit channels, 16-bit samples and one JPEG.
    const struct {
        const char* file;
        const char* reference;  // a picture file, or the raw logo references
        Match how;
    } cases[] = {
        {"tga/pillow/common/200x32_rgb_bl_raw.tga", "tga/pillow/common/200x32_rgb.png",
         Match::kExact},
        {"tga/pillow/common/200x32_rgb_bl_rle.tga", "tga/pillow/common/200x32_rgb.png",
         Match::kExact},
        {"tga/pillow/common/200x32_rgb_tl_raw.tga", "tga/pillow/common/200x32_rgb.png",
         Match::kExact},
        {"tga/pillow/common/200x32_rgb_tl_rle.tga", "tga/pillow/common/200x32_rgb.png",
         Match::kExact},
        {"tga/pillow/common/200x32_rgba_bl_raw.tga", "tga/pillow/common/200x32_rgba.png",
         Match::kExact},
        {"tga/pillow/common/200x32_rgba_bl_rle.tga", "tga/pillow/common/200x32_rgba.png",
         Match::kExact},
        {"tga/pillow/common/200x32_rgba_tl_raw.tga", "tga/pillow/common/200x32_rgba.png",
         Match::kExact},
        {"tga/pillow/common/200x32_rgba_tl_rle.tga", "tga/pillow/common/200x32_rgba.png",
         Match::kExact},
        {"tga/tinytga/logo_type2_24bpp_bl.tga", "raw24", Match::kExact},
        {"tga/tinytga/logo_type2_24bpp_tl.tga", "raw24", Match::kExact},
        {"tga/tinytga/logo_type2_24bpp_br.tga", "raw24", Match::kExact},
        {"tga/tinytga/logo_type2_24bpp_tr.tga", "raw24", Match::kExact},
        {"tga/tinytga/logo_type10_24bpp_bl.tga", "raw24", Match::kExact},
        {"tga/tinytga/logo_type10_24bpp_tl.tga", "raw24", Match::kExact},
        {"tga/tinytga/logo_type2_16bpp_bl.tga", "raw16", Match::kExact},
        {"tga/tinytga/logo_type2_16bpp_tl.tga", "raw16", Match::kExact},
        {"tga/tinytga/logo_type10_16bpp_bl.tga", "raw16", Match::kExact},
        {"tga/tinytga/logo_type10_16bpp_tl.tga", "raw16", Match::kExact},
        {"tga/tinytga/logo_type1_24bpp_bl.tga", "raw24", Match::kExact},
        {"tga/tinytga/logo_type9_24bpp_bl.tga", "raw24", Match::kExact},
        {"tga/pillow/common/200x32_l_bl_raw.tga", "tga/pillow/common/200x32_l.png", Match::kExact},
        {"tga/pillow/common/200x32_l_tl_rle.tga", "tga/pillow/common/200x32_l.png", Match::kExact},
        {"tga/pillow/common/200x32_la_bl_rle.tga", "tga/pillow/common/200x32_la.png",
         Match::kExact},
        {"tga/pillow/common/200x32_la_tl_raw.tga", "tga/pillow/common/200x32_la.png",
         Match::kExact},
        {"tga/pillow/common/200x32_p_bl_rle.tga", "tga/pillow/common/200x32_p.png", Match::kExact},
        {"tga/pillow/common/200x32_p_tl_raw.tga", "tga/pillow/common/200x32_p.png", Match::kExact},
        {"tga/pillow/misc/p_16.tga", "tga/pillow/misc/p_16.png", Match::kTop5Bits},
        {"tga/pillow/misc/cross_scan_line.tga", "tga/pillow/misc/cross_scan_line.png",
         Match::kExact},
        {"tga/image-rs/b5-cmap.tga", "tga/image-rs/reference/b5-cmap.tga.png", Match::kTop5Bits},
        {"tga/image-rs/cmap_offset.tga", "tga/image-rs/reference/cmap_offset.tga.png",
         Match::kExact},
        {"tga/tinytga/chessboard_uncompressed.tga", "tga/tinytga/chessboard_uncompressed.png",
         Match::kExact},
        {"tga/tinytga/chessboard_rle.tga", "tga/tinytga/chessboard_uncompressed.png",
         Match::kExact},
        {"tga/image-rs/top_left.tga", "tga/image-rs/reference/top_left.tga.png", Match::kExact},
        {"tga/image-rs/bottom_left.tga", "tga/image-rs/reference/bottom_left.tga.png",
         Match::kExact},
        {"tga/image-rs/top_right.tga", "tga/image-rs/reference/top_right.tga.png", Match::kExact},
        {"tga/image-rs/bottom_right.tga", "tga/image-rs/reference/bottom_right.tga.png",
         Match::kExact},
        {"tga/image-rs/b5-attrib.tga", "tga/image-rs/reference/b5-attrib.tga.png",
         Match::kTop5Bits},
        {"tga/image-rs/b5-noattrib.tga", "tga/image-rs/reference/b5-noattrib.tga.png",
         Match::kTop5Bits},
        {"tga/image-rs/b5-unused-cmap.tga", "tga/image-rs/reference/b5-unused-cmap.tga.png",
         Match::kTop5Bits},
        {"tiff/libtiff/minisblack-1c-8b.tiff", "tiff/libtiff/minisblack-1c-8b.pgm", Match::kExact},
        {"tiff/libtiff/minisblack-1c-16b.tiff", "tiff/libtiff/minisblack-1c-8b.pgm",
         Match::kWithin1},
        {"tiff/libtiff/miniswhite-1c-1b.tiff", "tiff/libtiff/miniswhite-1c-1b.pbm", Match::kExact},
        {"tiff/libtiff/rgb-3c-8b.tiff", "tiff/libtiff/rgb-3c-8b.ppm", Match::kExact},
        {"tiff/libtiff/rgb-3c-16b.tiff", "tiff/libtiff/rgb-3c-8b.ppm", Match::kWithin1},
        {"tiff/pillow/tiff_adobe_deflate.tif", "tiff/pillow/tiff_adobe_deflate.png", Match::kExact},
        {"tiff/pillow/tiff_tiled_planar_lzw.tiff", "tiff/pillow/tiff_adobe_deflate.png",
         Match::kExact},
        {"tiff/pillow/tiff_16bit_RGB.tiff", "tiff/pillow/tiff_16bit_RGB_target.png",
         Match::kWithin1},
        {"tiff/golang-x-image/video-001.tiff", "tiff/golang-x-image/video-001.png", Match::kExact},
        {"tiff/golang-x-image/video-001-strip-64.tiff", "tiff/golang-x-image/video-001.png",
         Match::kExact},
        {"tiff/golang-x-image/video-001-tile-64x64.tiff", "tiff/golang-x-image/video-001.png",
         Match::kExact},
        {"tiff/golang-x-image/video-001-uncompressed.tiff", "tiff/golang-x-image/video-001.png",
         Match::kExact},
        {"tiff/golang-x-image/video-001-16bit.tiff", "tiff/golang-x-image/video-001.png",
         Match::kExact},
        {"tiff/golang-x-image/blue-purple-pink.lzwcompressed.tiff",
         "tiff/golang-x-image/blue-purple-pink.png", Match::kExact},
        {"tiff/golang-x-image/bw-uncompressed.tiff", "tiff/golang-x-image/bw-gopher.png",
         Match::kExact},
        {"tiff/golang-x-image/bw-packbits.tiff", "tiff/golang-x-image/bw-gopher.png",
         Match::kExact},
        {"jpeg/libjpeg-turbo/testorig.jpg", "jpeg/libjpeg-turbo/testorig.ppm", Match::kWithin3},
        {"jpeg/libjpeg-turbo/testimgari.jpg", "jpeg/libjpeg-turbo/testimgint.jpg", Match::kExact},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string ref = c.reference;
        // The reference is read before the file under test. The last argument of ReadRaw chooses
        // between 3-byte pixels and 16-bit words; both logos are 240 x 320.
        const Pixels want = ref == "raw24" ? ReadRaw(logo24, 240, 320, false)
                            : ref == "raw16"
                                ? ReadRaw("tga/tinytga/logo_rgb555.raw", 240, 320, true)
                                : Reference(ref);
        ExpectPicture(Load(c.file), want, c.how);
    }
}

TEST(CorpusTest, FilesOfOneSuiteGroupDecodeAlike) {
    REQUIRE_CORPORA();
    // Files without an outside reference still check each other: every member of a group stores
    // the same picture with another packing, corner or colour map, so all must decode to the
    // pixels of the first.
    std::vector<std::vector<std::string>> groups = {
        {"tga/tinytga/type2_24bpp_bl.tga", "tga/tinytga/type2_24bpp_tl.tga",
         "tga/tinytga/type10_24bpp_bl.tga", "tga/tinytga/type10_24bpp_tl.tga",
         "tga/tinytga/type1_24bpp_bl.tga", "tga/tinytga/type1_24bpp_tl.tga",
         "tga/tinytga/type9_24bpp_bl.tga", "tga/tinytga/type9_24bpp_tl.tga"},
        {"tga/tinytga/type2_16bpp_bl.tga", "tga/tinytga/type2_16bpp_tl.tga",
         "tga/tinytga/type10_16bpp_bl.tga", "tga/tinytga/type10_16bpp_tl.tga",
         "tga/tinytga/type1_16bpp_bl.tga", "tga/tinytga/type1_16bpp_tl.tga",
         "tga/tinytga/type9_16bpp_bl.tga", "tga/tinytga/type9_16bpp_tl.tga"},
        {"tga/tinytga/type3_bl.tga", "tga/tinytga/type3_tl.tga", "tga/tinytga/type11_bl.tga",
         "tga/tinytga/type11_tl.tga"},
        {"tga/tinytga/logo_type3_bl.tga", "tga/tinytga/logo_type11_bl.tga"},
        {"tga/tinytga/chequerboard-rle-topleft.tga",
         "tga/tinytga/chequerboard-uncompressed-topleft.tga"},
        {"tga/pillow/common/1x1_l_bl_raw.tga", "tga/pillow/common/1x1_l_bl_rle.tga",
         "tga/pillow/common/1x1_l_tl_raw.tga", "tga/pillow/common/1x1_l_tl_rle.tga"},
        {"tga/tinytga/rust-rle-bw-bottomleft.tga", "tga/tinytga/rust-rle-bw-topleft.tga",
         "tga/tinytga/rust-uncompressed-bw-bottomleft.tga",
         "tga/tinytga/rust-uncompressed-bw-topleft.tga"},
        {"tga/tinytga/issue_216_compressed.tga", "tga/tinytga/issue_216_uncompressed.tga"},
    };
    // Every interlaced PngSuite file against its non-interlaced twin.
    for (const auto& entry : fs::directory_iterator(kCorpora / "pngsuite")) {
        std::string name = entry.path().filename().string();
        // Suite names have eight characters and ".png", 12 in all, and the fourth tells interlaced
        // (i) from plain (n): basi0g01.png is paired with basn0g01.png. Names starting with x
        // belong to the damaged files.
        if (name.size() == 12 && name[3] == 'i' && name[0] != 'x') {
            std::string twin = name;
            twin[3] = 'n';
            if (fs::exists(kCorpora / "pngsuite" / twin))
                groups.push_back({"pngsuite/" + twin, "pngsuite/" + name});
        }
    }
    // Eight groups are listed above, so reaching 34 takes at least 26 interlaced pairs. A folder
    // with no such pairs fails here instead of passing unnoticed.
    EXPECT_GE(groups.size(), 4u + 30u);
    for (const auto& group : groups) {
        SCOPED_TRACE(group.front());
        const Result<Pixels> first = Load(group.front());
        // Fatal, since the loop below dereferences this picture for every comparison.
        ASSERT_TRUE(first.ok()) << first.reason();
        for (size_t i = 1; i < group.size(); ++i) {
            SCOPED_TRACE(group[i]);
            ExpectPicture(Load(group[i]), *first, Match::kExact);
        }
    }
    // The 16-bit 9 x 5 picture is the 24-bit one in the top five bits of each channel.
    ExpectPicture(Load("tga/tinytga/type2_16bpp_bl.tga"), *Load("tga/tinytga/type2_24bpp_bl.tga"),
                  Match::kTop5Bits);
}

TEST(CorpusTest, DecodedFilesHaveTheRightShape) {
    REQUIRE_CORPORA();
    // Every well-formed PngSuite file decodes, 32 bits exactly when it has an alpha channel.
    int png = 0;
    for (const auto& entry : fs::directory_iterator(kCorpora / "pngsuite")) {
        const std::string name = entry.path().filename().string();
        // The damaged files start with x and have a test of their own.
        if (entry.path().extension() != ".png" || name[0] == 'x') continue;
        SCOPED_TRACE(name);
        const Result<glyphcast::Picture> loaded = LoadPicture(entry.path().string());
        ASSERT_TRUE(loaded) << loaded.reason();
        // The fifth and sixth characters give the colour type: 4a is grey with alpha and 6a is RGB
        // with alpha, as in basn6a08.png. Files with only a transparent colour or palette entry
        // carry other letters and must stay at 24 bits.
        const bool alpha = name.compare(4, 2, "4a") == 0 || name.compare(4, 2, "6a") == 0;
        EXPECT_EQ(loaded->depth, alpha ? 32 : 24);
        ++png;
    }
    // Guards against an incomplete copy of the suite, where the loop would pass on fewer files.
    EXPECT_EQ(png, 161);
    // These files are not compared with a reference; each must load and have the listed size.
    const struct {
        const char* file;
        int width, height;
    } decoded[] = {
        {"tga/pillow/misc/tga_id_field.tga", 100, 100},
        {"tga/pillow/misc/rgba16.tga", 2, 1},
        {"tga/pillow/misc/rgb32rle.tga", 199, 199},
        {"tga/tinytga/chessboard_raw.tga", 4, 4},
        {"tga/tinytga/chessboard_4px_raw.tga", 4, 4},
        {"tga/tinytga/chessboard_4px_rle.tga", 4, 4},
        {"jpeg/pillow/hopper.jpg", 128, 128},
        {"jpeg/pillow/icc-after-SOF.jpg", 10, 10},
        {"jpeg/pillow/app13-multiple.jpg", 256, 160},
        {"jpeg/pillow/iptc.jpg", 640, 480},
        {"jpeg/pillow/hopper_16bit_qtables.jpg", 128, 128},
        {"jpeg/pillow/junk_jpeg_header.jpg", 1024, 768},
        {"jpeg/pillow/jpeg_ff00_header.jpg", 300, 225},
        {"jpeg/pillow/truncated_app14.jpg", 100, 100},
        {"jpeg/pillow/photoshop-200dpi-broken.jpg", 200, 200},
        {"jpeg/pillow/truncated_jpeg.jpg", 100, 100},
        {"tiff/libtiff/palette-1c-1b.tiff", 157, 151},
        {"tiff/libtiff/palette-1c-8b.tiff", 157, 151},
        {"tiff/libtiff/minisblack-2c-8b-alpha.tiff", 64, 64},
        {"tiff/libtiff/32bpp-None.tiff", 162, 20},
        {"tiff/libtiff/quad-lzw-compat.tiff", 512, 384},
        {"tiff/libtiff/quad-tile.jpg.tiff", 512, 384},
        {"tiff/libtiff/deflate-last-strip-extra-data.tiff", 500, 500},
        {"tiff/libtiff/logluv-3c-16b.tiff", 1, 1},
        {"tiff/libtiff/testfax4.tiff", 2453, 3369},
        {"tiff/pillow/tiff_strip_cmyk_jpeg.tif", 100, 100},
        {"tiff/pillow/tiff_tiled_ycbcr_jpeg_2x2_sampling.tif", 480, 360},
        {"tiff/golang-x-image/no_rps.tiff", 16, 15},
        {"tiff/golang-x-image/no_compress.tiff", 16, 15},
    };
    for (const auto& d : decoded) {
        SCOPED_TRACE(d.file);
        const Result<Pixels> p = Load(d.file);
        ASSERT_TRUE(p.ok()) << p.reason();
        EXPECT_EQ(p->width, d.width);
        EXPECT_EQ(p->height, d.height);
    }
    // Grey JPEG: red, green and blue equal everywhere.
    const Result<Pixels> grey = Load("jpeg/pillow/hopper_gray.jpg");
    // A fatal check: the loop below reads the picture, and a failed load has none to read.
    ASSERT_TRUE(grey.ok());
    for (Colour c : grey->pixels) ASSERT_TRUE(RedOf(c) == GreenOf(c) && GreenOf(c) == BlueOf(c));
    // The YCCK file is the RGB one's picture: close on average, though not equal.
    const Result<Pixels> cmyk = Load("jpeg/pillow/pil_sample_cmyk.jpg");
    const Result<Pixels> rgb = Load("jpeg/pillow/pil_sample_rgb.jpg");
    ASSERT_TRUE(cmyk.ok() && rgb.ok());
    double difference = 0;
    // One index serves both pictures, so the loop relies on their being the same size.
    for (size_t i = 0; i < rgb->pixels.size(); ++i) {
        for (int shift : {0, 8, 16}) {
            difference += std::abs(int((cmyk->pixels[i] >> shift) & 0xFF) -
                                   int((rgb->pixels[i] >> shift) & 0xFF));
        }
    }
    // The sum covers three channels a pixel, so dividing by three times the pixel count gives the
    // mean error in levels of 0 to 255.
    EXPECT_LT(difference / double(rgb->pixels.size() * 3), 12.0);
}

TEST(CorpusTest, FilesOutsideOurFormatsAreRejected) {
    REQUIRE_CORPORA();
    const char* patterns[] = {
        "bmpsuite/x/*.bmp",
        "bmpsuite/q/rgb24jpeg.bmp",
        "bmpsuite/q/rgb24png.bmp",
        "pngsuite/xs*.png",
        "pngsuite/xc[r19]*.png",
        "pngsuite/xlf*.png",
        "pngsuite/xhd*.png",
        "pngsuite/xd[039t]*.png",
        "tga/pillow/misc/p_8.tga",
        "tiff/*/ojpeg_*.tiff",
        "tiff/pillow/old-style-jpeg-compression.tif",
        "tiff/golang-x-image/bw-deflate.tiff",
    };
    int rejected = 0;
    for (const auto& entry : fs::recursive_directory_iterator(kCorpora)) {
        // The patterns are written relative to the corpora folder, so the path is cut down to that
        // form before matching.
        const std::string relative = fs::relative(entry.path(), kCorpora).string();
        bool listed = false;
        for (const char* pattern : patterns)
            listed = listed || fnmatch(pattern, relative.c_str(), 0) == 0;
        if (!listed) continue;
        SCOPED_TRACE(relative);
        const Result<glyphcast::Picture> refused = LoadPicture(entry.path().string());
        EXPECT_FALSE(refused);
        // Refusal has three signs that must agree: the result is false, the picture in it is empty
        // and a reason is given.
        EXPECT_FALSE(*refused);
        EXPECT_FALSE(refused.reason().empty());
        ++rejected;
    }
    // bmpsuite 3, PngSuite 13, Pillow Targa 1, TIFF 5.
    EXPECT_EQ(rejected, 3 + 13 + 1 + 5);
}

// Every file of every suite, the damaged and hostile ones included: a load either gives a
// picture or an empty slot and a reason, quickly, and never crashes.
TEST(CorpusTest, EveryFileLoadsOrFailsCleanly) {
    REQUIRE_CORPORA();
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(kCorpora)) {
        const std::string ext = entry.path().extension().string();
        // Folders, and the notes, indexes and licences that come with the suites, are not pictures
        // and would blur the count.
        if (!entry.is_regular_file() || ext == ".md" || ext == ".txt" || ext == ".html" ||
            ext == ".tsv" || ext == ".LICENSE" || ext == ".README" || ext == ".ijg") {
            continue;
        }
        SCOPED_TRACE(entry.path().string());
        // The steady clock cannot jump when the system time is set, so the measured time is the
        // load's alone.
        const auto start = std::chrono::steady_clock::now();
        const Result<glyphcast::Picture> loaded = LoadPicture(entry.path().string());
        const auto took = std::chrono::steady_clock::now() - start;
        if (loaded) {
            // Success must be complete: a picture with at least one pixel each way, a depth the
            // program knows and no leftover reason. The other branch requires the opposite, so a
            // half-made result fails either way.
            EXPECT_TRUE(*loaded);
            EXPECT_GE(loaded->width(), 1);
            EXPECT_GE(loaded->height(), 1);
            EXPECT_TRUE(loaded->depth == 16 || loaded->depth == 24 || loaded->depth == 32);
            EXPECT_EQ(loaded.reason(), "");
        } else {
            EXPECT_FALSE(*loaded);
            EXPECT_FALSE(loaded.reason().empty());
        }
        // The limit applies to each file separately and catches a decoder that labours over a huge
        // declared size. It is checked after the load returns and does not interrupt one that
        // hangs.
        EXPECT_LT(std::chrono::duration<double>(took).count(), 5.0);
        ++files;
    }
    // A lower bound, so the suites can gain files without a change here, while a mostly empty
    // folder still fails.
    EXPECT_GT(files, 450);
}

// The mean difference of two pictures of one size over every channel, or -1 when the sizes
// differ.
double MeanDifference(const Pixels& a, const Pixels& b) {
    if (a.width != b.width || a.height != b.height || a.pixels.empty()) return -1;
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        for (int shift : {0, 8, 16}) {
            sum +=
                std::abs(int((a.pixels[i] >> shift) & 0xFF) - int((b.pixels[i] >> shift) & 0xFF));
        }
    }
    // For two pixels that differ by 6 in one channel of one pixel, this is 6 / (2 * 3) = 1.
    return sum / double(a.pixels.size() * 3);
}

TEST(CorpusTest, OrientationTaggedFilesLoadUpright) {
    REQUIRE_CORPORA();
    // The TIFF files hold one black-and-white drawing stored eight ways. They were not made
    // from one bitmap: turned upright they still differ from each other in 0.1 to 0.3 % of
    // their pixels, along the edges of the strokes. Turned the wrong way, the drawing changes in
    // some 10 %.
    const Result<Pixels> upright = Load("exif/pillow/g4_orientation_1.tif");
    // The first drawing is the yardstick for the others, so nothing below makes sense unless it
    // loads at its known size.
    ASSERT_TRUE(upright.ok()) << upright.reason();
    ASSERT_EQ(upright->width, 590);
    ASSERT_EQ(upright->height, 88);
    // The share of pixels that differ at all. inner_product pairs the pixels, not_equal_to gives 1
    // for each unequal pair and plus adds them up; the size_t start value makes the sum a size_t.
    // It reads as many pixels from `upright` as `p` holds, so the sizes are asserted before each
    // call.
    auto changed = [&upright](const Pixels& p) {
        return double(std::inner_product(p.pixels.begin(), p.pixels.end(), upright->pixels.begin(),
                                         size_t{0}, std::plus<>(), std::not_equal_to<>())) /
               double(p.pixels.size());
    };
    for (int value = 2; value <= 8; ++value) {
        const std::string file = "exif/pillow/g4_orientation_" + std::to_string(value) + ".tif";
        SCOPED_TRACE(file);
        const Result<Pixels> turned = Load(file);
        ASSERT_TRUE(turned.ok()) << turned.reason();
        // Values 5 to 8 store the drawing with its sides swapped, so this size also shows that the
        // loader exchanged width and height.
        ASSERT_EQ(turned->width, 590);
        ASSERT_EQ(turned->height, 88);
        // Of the 590 x 88 = 51920 pixels, at most 259 may differ.
        EXPECT_LT(changed(*turned), 0.005);
    }
    // A control: the upright drawing turned upside down, row 0 taking row 87. If this also came
    // out under the limit, the check above could not tell a right turn from a wrong one.
    Pixels flipped = *upright;
    for (int y = 0; y < flipped.height; ++y) {
        for (int x = 0; x < flipped.width; ++x) {
            flipped.pixels[size_t(y * flipped.width + x)] = upright->At(x, flipped.height - 1 - y);
        }
    }
    EXPECT_GT(changed(flipped), 0.05);
    // The JPEG and WebP files are one photo stored seven ways, lossy: turned, each is close to
    // the upright one on average (under 8 levels), and far from it turned the wrong way (over
    // 20), which shows the measure tells them apart.
    const Result<Pixels> photo = Load("exif/pillow/hopper.png");
    ASSERT_TRUE(photo.ok()) << photo.reason();
    for (const std::string start :
         {"exif/pillow/hopper_orientation_", "webp/pillow/hopper_orientation_"}) {
        // The two name stems differ in their first letter, e for the folder of JPEG files and w
        // for that of WebP files, and it selects the extension.
        const std::string extension = start[0] == 'e' ? ".jpg" : ".webp";
        for (int value = 2; value <= 8; ++value) {
            const std::string file = start + std::to_string(value) + extension;
            SCOPED_TRACE(file);
            const Result<Pixels> turned = Load(file);
            ASSERT_TRUE(turned.ok()) << turned.reason();
            // An average, because lossy coding moves single pixels along edges by far more than 8
            // levels even when the turn is right.
            EXPECT_LT(MeanDifference(*turned, *photo), 8.0);
        }
    }
    // The second control, swapped left to right this time: column 0 takes the last column.
    Pixels mirrored = *photo;
    for (int y = 0; y < mirrored.height; ++y) {
        for (int x = 0; x < mirrored.width; ++x) {
            mirrored.pixels[size_t(y * mirrored.width + x)] = photo->At(mirrored.width - 1 - x, y);
        }
    }
    EXPECT_GT(MeanDifference(mirrored, *photo), 20.0);
}

TEST(CorpusTest, DamagedExifBlocksMeanNoTurn) {
    REQUIRE_CORPORA();
    // A quarter turn would swap the sides, so the 800 x 531 picture would come out as 531 x 800.
    // For the square ones the size shows that a damaged block does not stop the picture from
    // loading.
    const struct {
        const char* file;
        int width, height;
    } files[] = {
        {"exif/pillow/broken_exif_dpi.jpg", 100, 100},
        {"exif/pillow/exif-200dpcm.jpg", 200, 200},
        {"exif/pillow/exif-dpi-zerodivision.jpg", 200, 200},
        {"exif/pillow/exif-ifd-offset.jpg", 200, 200},
        {"exif/pillow/exif_gps.jpg", 8, 8},
        {"exif/pillow/exif_typeerror.jpg", 800, 531},
        {"exif/pillow/hopper_bad_exif.jpg", 500, 500},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.file);
        const Result<Pixels> p = Load(f.file);
        ASSERT_TRUE(p.ok()) << p.reason();
        EXPECT_EQ(p->width, f.width);
        EXPECT_EQ(p->height, f.height);
    }
}

TEST(CorpusTest, GifAndWebpFilesGiveTheirFirstFrameAtTheScreenSize) {
    REQUIRE_CORPORA();
    // Every GIF of the suite but the two it lists as refused, at its logical screen size.
    int gifs = 0;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(kCorpora / "gif" / "pillow")) {
        if (entry.path().extension() == ".gif") names.push_back(entry.path().filename().string());
    }
    // A folder is listed in no particular order; sorting makes the order of failure messages the
    // same on every machine.
    std::sort(names.begin(), names.end());
    // Only some files have a listed size; the others are checked for loading or failing as
    // expected.
    const struct {
        const char* file;
        int width, height;
    } sizes[] = {
        {"chi.gif", 320, 240},
        {"decompression_bomb_extents.gif", 100, 100},
        {"dispose_bgnd_transparency.gif", 38, 32},
        {"iss634.gif", 245, 245},
        {"no_palette_with_transparency.gif", 2, 2},
        {"test.colors.gif", 807, 606},
        {"transparent_dispose.gif", 3, 1},
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // issue_2811.gif starts its pixel codes at 12 bits (a code size of 11), which giflib
        // refuses; the suite's own decoder reads it.
        const bool refused = name == "decompression_bomb.gif" || name == "zero_width.gif" ||
                             name == "issue_2811.gif";
        const Result<Pixels> p = Load("gif/pillow/" + name);
        // Works both ways: a file expected to fail that suddenly loads is reported as well as a
        // good file that does not.
        EXPECT_EQ(p.ok(), !refused) << p.reason();
        for (const auto& s : sizes) {
            // `p` is tested first, as a file that failed has no size to read.
            if (p && name == s.file) {
                EXPECT_EQ(p->width, s.width);
                EXPECT_EQ(p->height, s.height);
            }
        }
        ++gifs;
    }
    // Counts the refused files too, so it is the number of GIF files in the folder.
    EXPECT_EQ(gifs, 38);
    const Result<Pixels> wide_codes = Load("gif/pillow/issue_2811.gif");
    EXPECT_FALSE(wide_codes.ok());
    EXPECT_EQ(wide_codes.reason(),
              "unsupported GIF file: pixel codes start at 12 bits, more than giflib reads (9)");
    // A 32 x 32 screen whose first frame declares a width of 65535 in a file of 44 bytes.
    const Result<Pixels> bomb = Load("gif/pillow/decompression_bomb.gif");
    EXPECT_FALSE(bomb.ok());
    // Only the start of the message is fixed, and the full text is printed when it differs.
    EXPECT_EQ(bomb.reason().rfind("damaged GIF file: ", 0), 0u) << bomb.reason();
    // WebP: stills, and an animation's first frame, at the canvas size.
    for (const auto& [file, side] : {std::pair{"webp/pillow/iss634.webp", 245},
                                     {"webp/pillow/anim_frame1.webp", 82},
                                     {"webp/pillow/hopper.webp", 128}}) {
        // The three canvases are square, so one number stands for width and height.
        SCOPED_TRACE(file);
        const Result<Pixels> p = Load(file);
        ASSERT_TRUE(p.ok()) << p.reason();
        EXPECT_EQ(p->width, side);
        EXPECT_EQ(p->height, side);
    }
}

}  // namespace
}  // namespace glyphcast
