// PNG output of a glyph picture near the size limit against zlib by itself, in one run:
// a 900 x 600 photo-like picture converted at 100 % in mode 2 with the default pitches gives
// the 8102 x 5405 picture that a 6000 x 4000 photo gives at 15 %. Prints
//   - the whole PNG run (render and encode, as the converter does it) and the encode alone,
//     each against zlib's compress2 at level 9 over the same image-data bytes (filter byte 0
//     and red, green, blue per row), target at most 0.35;
//   - the image data's size against compress2's, target at most 1.10.
// The fastest of the rounds counts for our runs (other work only ever adds time); zlib's
// level 9 takes half a minute or more, so it runs once.
//   png_bench [rounds]
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/slot_runs.h"
#include "app/slots.h"
#include "bench/bench_support.h"
#include "convert/run_host.h"
#include "render/glyph_renderer.h"
#include "render/image_writers.h"

namespace glyphcast {
namespace {

using bench::Clock;
using bench::SecondsSince;

constexpr int kColumns = 900;
constexpr int kRows = 600;
constexpr double kTimeTarget = 0.35;
constexpr double kSizeTarget = 1.10;

// Smooth shapes in every colour with a little noise, as in a photograph.
bool WriteSource(const std::string& path) {
    if (!CreateSlot(kPreviewCanvas, kColumns, kRows)) return false;
    const Raster picture = SlotRaster(kPreviewCanvas);
    uint32_t state = 2024;
    for (int y = 0; y < kRows; ++y) {
        for (int x = 0; x < kColumns; ++x) {
            state = state * 1664525u + 1013904223u;
            const double noise = static_cast<double>((state >> 24) % 21) - 10.0;
            auto channel = [&](double phase) {
                const double v =
                    128 + 100 * std::sin(x * 0.0103 + phase) * std::cos(y * 0.0157 - phase) + noise;
                return static_cast<uint32_t>(std::clamp(v, 0.0, 255.0));
            };
            picture.Row(y)[x] = MakeColour(channel(0.0), channel(1.7), channel(3.1));
        }
    }
    const bool saved = SaveImageFile(kPreviewCanvas, path, kBmpWriter, 7).ok();
    FreeSlot(kPreviewCanvas);
    return saved;
}

// The image data of a PNG file: the sum of its IDAT chunks' lengths.
size_t ImageDataBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> file{std::istreambuf_iterator<char>(in), {}};
    size_t total = 0;
    for (size_t at = 8; at + 12 <= file.size();) {
        const size_t length = size_t{file[at]} << 24 | size_t{file[at + 1]} << 16 |
                              size_t{file[at + 2]} << 8 | size_t{file[at + 3]};
        if (std::string(file.begin() + static_cast<long>(at + 4),
                        file.begin() + static_cast<long>(at + 8)) == "IDAT") {
            total += length;
        }
        at += 12 + length;
    }
    return total;
}

const char* Verdict(bool met) {
    return met ? "met" : "MISSED";
}

int Main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    char pattern[] = "/tmp/glyphcast-png-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 1;
    const std::string folder = pattern;
    const std::string source = folder + "/source.bmp";
    const std::string output = folder + "/glyphs.png";
    RegisterEncoders();
    if (!WriteSource(source)) return 1;

    bench::QuietRunHost host;
    double fastestRun = 1e9;
    double fastestEncode = 1e9;
    for (int i = 0; i < rounds; ++i) {
        const Clock::time_point start = Clock::now();
        if (!RenderGlyphImage(source, 100, ConversionMode::kColoured, host)) return 1;
        const Clock::time_point encodeStart = Clock::now();
        if (!SaveImageFile(kRenderImage, output, kPngEncoder, 7, &host)) return 1;
        fastestEncode = std::min(fastestEncode, SecondsSince(encodeStart));
        fastestRun = std::min(fastestRun, SecondsSince(start));
    }
    const Raster picture = SlotRaster(kRenderImage);
    std::printf("glyph picture %d x %d (mode 2), %u cores, fastest of %d rounds\n", picture.width,
                picture.height, std::thread::hardware_concurrency(), rounds);

    const std::vector<uint8_t> raw = bench::PngImageData(picture);
    std::vector<Bytef> packed(compressBound(raw.size()));
    uLongf floorBytes = packed.size();
    const Clock::time_point floorStart = Clock::now();
    if (compress2(packed.data(), &floorBytes, raw.data(), raw.size(), 9) != Z_OK) return 1;
    const double floor = SecondsSince(floorStart);
    // compress2's stream has a 2-byte header and a 4-byte checksum, as our image data has.
    const size_t ours = ImageDataBytes(output);

    const double runRatio = fastestRun / floor;
    const double encodeRatio = fastestEncode / floor;
    const double sizeRatio = static_cast<double>(ours) / static_cast<double>(floorBytes);
    std::printf("zlib compress2 level 9 alone: %8.2f s, %10lu bytes\n", floor, floorBytes);
    std::printf("PNG run (render + encode):    %8.2f s  = %.3f x  (target at most %.2f: %s)\n",
                fastestRun, runRatio, kTimeTarget, Verdict(runRatio <= kTimeTarget));
    std::printf("PNG encode alone:             %8.2f s  = %.3f x\n", fastestEncode, encodeRatio);
    std::printf("image data (IDAT):            %10zu bytes = %.3f x  (target at most %.2f: %s)\n",
                ours, sizeRatio, kSizeTarget, Verdict(sizeRatio <= kSizeTarget));

    std::remove(source.c_str());
    std::remove(output.c_str());
    ::rmdir(folder.c_str());
    return runRatio <= kTimeTarget && sizeRatio <= kSizeTarget ? 0 : 2;
}

}  // namespace
}  // namespace glyphcast

int main(int argc, char** argv) {
    return glyphcast::Main(argc, argv);
}
