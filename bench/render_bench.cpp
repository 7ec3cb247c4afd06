// Glyph picture speed: how many glyph cells a second the renderer draws, and what the PNG
// writer costs over zlib compressing the same pixel bytes by itself at the same level.
//
// The source is a 300 x 200 photo-like picture used at its own size, so the glyph picture is
// 2702 x 1805 pixels at the default pitches of 9, the size a 6000 x 4000 photo gives at 5 %.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/slot_runs.h"
#include "app/slots.h"
#include "bench/bench_support.h"
#include "convert/run_host.h"
#include "convert/sample_grid.h"
#include "render/glyph_font.h"
#include "render/glyph_renderer.h"
#include "render/image_writers.h"

namespace glyphcast {
namespace {

constexpr int kColumns = 300;
constexpr int kRows = 200;
constexpr int kCells = kColumns * kRows;

// Progress positions are kept from being optimised away.
class BenchHost final : public bench::QuietRunHost {
  public:
    void Progress(int32_t position) override { benchmark::DoNotOptimize(position); }
};

std::string& Folder() {
    static std::string folder;
    return folder;
}

std::string SourcePath() {
    return Folder() + "/source.bmp";
}

// Smooth shapes in every colour with a little noise, so that every ramp character occurs and
// neighbouring cells differ as they do in a photograph.
void WriteSource() {
    CreateSlot(kPreviewCanvas, kColumns, kRows);
    Raster picture = SlotRaster(kPreviewCanvas);
    uint32_t state = 2024;
    for (int y = 0; y < kRows; ++y) {
        for (int x = 0; x < kColumns; ++x) {
            state = state * 1664525u + 1013904223u;
            const double noise = static_cast<double>((state >> 24) % 21) - 10.0;
            auto channel = [&](double phase) {
                double v =
                    128 + 100 * std::sin(x * 0.031 + phase) * std::cos(y * 0.047 - phase) + noise;
                return static_cast<uint32_t>(std::clamp(v, 0.0, 255.0));
            };
            picture.Row(y)[x] = MakeColour(channel(0.0), channel(1.7), channel(3.1));
        }
    }
    if (!SaveImageFile(kPreviewCanvas, SourcePath(), kBmpWriter, 7)) std::abort();
    FreeSlot(kPreviewCanvas);
}

// The whole run as a user starts it: reload, sample, font, fill and glyph pass.
void BM_RenderGlyphImage(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    BenchHost host;
    for (auto _ : state) {
        Outcome rendered =
            RenderGlyphImage(SourcePath(), 0, static_cast<ConversionMode>(mode), host);
        if (!rendered) state.SkipWithError(rendered.reason().c_str());
    }
    state.counters["cells/s"] = benchmark::Counter(static_cast<double>(kCells),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RenderGlyphImage)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The glyph pass alone: the renderer's own cell and row actions over a sampled grid, drawing
// into a picture of the final size. Sampling and the picture's creation are not timed.
void BM_GlyphPass(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    BenchHost host;
    GlyphFont font;
    if (!font.Open(9, 96)) std::abort();
    CreateSlot(kRenderImage, (kColumns - 1) * 9 + 11, (kRows - 1) * 9 + 14);
    BeginRaster(kRenderImage);
    const Raster target = SlotRaster(kRenderImage);
    for (auto _ : state) {
        state.PauseTiming();
        SampleGrid grid;
        SampleSettings settings;
        settings.percentage = 0;
        const Result<Picture> work =
            LoadGridPicture(SourcePath(), settings, static_cast<ConversionMode>(mode), grid);
        if (!work) std::abort();
        SampleGridFrom(work->View(), SourcePath(), grid, host);
        state.ResumeTiming();
        int32_t penX = 1;
        int32_t penY = -1;
        char text[1] = {0};
        CharacterPass(
            grid, host,
            [&](int32_t x, int32_t y, const SampleGrid& cells) {
                text[0] = RampChar(cells.Level(x, y));
                Colour colour = mode == 2 ? cells.colour[cells.Index(x, y)] : 0;
                font.DrawTextAt(target, penX, penY, std::string_view(text, 1), colour);
                penX += host.PitchX();
            },
            [&]() {
                penX = 1;
                penY += host.PitchY();
            });
    }
    EndRaster();
    state.counters["cells/s"] = benchmark::Counter(static_cast<double>(kCells),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_GlyphPass)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void RenderOnce() {
    BenchHost host;
    if (!RenderGlyphImage(SourcePath(), 0, ConversionMode::kColoured, host)) std::abort();
}

// Writing the mode 2 glyph picture as PNG, file and all.
void BM_PngOutput(benchmark::State& state) {
    RenderOnce();
    const std::string path = Folder() + "/glyphs.png";
    for (auto _ : state) {
        Outcome saved = SaveImageFile(kRenderImage, path, kPngEncoder, 7);
        if (!saved) state.SkipWithError(saved.reason().c_str());
    }
}
BENCHMARK(BM_PngOutput)->Unit(benchmark::kMillisecond);

// The floor: zlib's compress2 at level 9 over exactly the bytes the PNG's image data holds,
// each row a filter byte 0 followed by red, green, blue per pixel.
void BM_ZlibLevel9Floor(benchmark::State& state) {
    RenderOnce();
    const Raster picture = SlotRaster(kRenderImage);
    const std::vector<uint8_t> raw = bench::PngImageData(picture);
    std::vector<uint8_t> packed(compressBound(raw.size()));
    for (auto _ : state) {
        uLongf size = packed.size();
        if (compress2(packed.data(), &size, raw.data(), raw.size(), 9) != Z_OK) std::abort();
        benchmark::DoNotOptimize(size);
    }
}
BENCHMARK(BM_ZlibLevel9Floor)->Unit(benchmark::kMillisecond);

// Keeps every result's time so that the ratios can be printed after the run.
class RecordingReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
                for (const auto& [name, counter] : run.counters) {
                    if (name == "cells/s") rates[run.benchmark_name()] = counter.value;
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
    std::map<std::string, double> rates;
};

}  // namespace
}  // namespace glyphcast

int main(int argc, char** argv) {
    using namespace glyphcast;
    char pattern[] = "/tmp/glyphcast-render-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 1;
    Folder() = pattern;
    RegisterEncoders();
    WriteSource();

    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nGlyph cells per second (target at least 20 million):\n");
    for (const auto& [name, rate] : reporter.rates) {
        std::printf("  %-28s %6.1f million\n", name.c_str(), rate / 1e6);
    }
    auto png = reporter.seconds.find("BM_PngOutput");
    auto floor = reporter.seconds.find("BM_ZlibLevel9Floor");
    if (png != reporter.seconds.end() && floor != reporter.seconds.end() && floor->second > 0) {
        std::printf("PNG output / zlib level 9 floor: %.3f x (target at most 1.10)\n",
                    png->second / floor->second);
    }
    std::remove((Folder() + "/source.bmp").c_str());
    std::remove((Folder() + "/glyphs.png").c_str());
    ::rmdir(Folder().c_str());
    return 0;
}
