// The picture store's two heavy operations against libjpeg's own decode of the same file:
// loading a 6000 x 4000 photo-like JPEG into a slot, and rescaling it to 5 %; and the load of
// the same photo tagged to be turned a quarter (as phones store portraits) against the plain
// load.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "app/slots.h"
#include "bench/bench_support.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

std::string g_path;
std::string g_turned_path;  // the same file with an EXIF block: orientation 6

// Copies the JPEG with an APP1 segment after its start marker holding "Exif\0\0" and a
// little-endian TIFF directory whose one entry is Orientation = 6.
void WriteTurnedCopy(const std::string& from, const std::string& to) {
    FILE* in = std::fopen(from.c_str(), "rb");
    std::vector<uint8_t> bytes;
    for (int c; (c = std::fgetc(in)) != EOF;) bytes.push_back(uint8_t(c));
    std::fclose(in);
    const uint8_t segment[] = {0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0,    0, 'I', 'I',
                               42,   0,    8, 0,  0,   0,   1,   0,   0x12, 1, 3,   0,
                               1,    0,    0, 0,  6,   0,   0,   0,   0,    0, 0,   0};
    bytes.insert(bytes.begin() + 2, std::begin(segment), std::end(segment));
    FILE* out = std::fopen(to.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
}

// The floor: libjpeg alone reading the file into a fresh picture-sized RGB buffer, the
// least any loader must do, with the same slow integer DCT the loader uses. The buffer gets
// its memory the way the slots get theirs (mapped, huge pages asked for), so that the ratio
// shows what the loader adds and not how the two buffers were allocated.
void BM_LibjpegDecode(benchmark::State& state) {
    for (auto _ : state) {
        FILE* in = std::fopen(g_path.c_str(), "rb");
        jpeg_decompress_struct cinfo{};
        jpeg_error_mgr error{};
        cinfo.err = jpeg_std_error(&error);
        jpeg_create_decompress(&cinfo);
        jpeg_stdio_src(&cinfo, in);
        jpeg_read_header(&cinfo, TRUE);
        cinfo.out_color_space = JCS_RGB;
        cinfo.dct_method = JDCT_ISLOW;
        jpeg_start_decompress(&cinfo);
        const size_t stride = size_t(cinfo.output_width) * 3;
        const size_t bytes = stride * cinfo.output_height;
        void* pages =
            mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        madvise(pages, bytes, MADV_HUGEPAGE);
        auto* pixels = static_cast<uint8_t*>(pages);
        while (cinfo.output_scanline < cinfo.output_height) {
            const JDIMENSION first = cinfo.output_scanline;
            const JDIMENSION count = std::min<JDIMENSION>(16, cinfo.output_height - first);
            JSAMPROW rows[16];
            for (JDIMENSION i = 0; i < count; ++i) rows[i] = pixels + stride * (first + i);
            jpeg_read_scanlines(&cinfo, rows, count);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        std::fclose(in);
        benchmark::DoNotOptimize(pixels);
        munmap(pages, bytes);
    }
}

void LoadRounds(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        if (!glyphcast::StoreLoaded(glyphcast::kWorkImage, glyphcast::LoadPicture(path))) {
            state.SkipWithError("load failed");
        }
        benchmark::DoNotOptimize(glyphcast::SlotRaster(glyphcast::kWorkImage).pixels);
        glyphcast::FreeSlot(glyphcast::kWorkImage);
    }
}

void BM_LoadSlot(benchmark::State& state) {
    LoadRounds(state, g_path);
}

// The decode, then the turn into a second picture of 4000 x 6000.
void BM_LoadSlotTurned(benchmark::State& state) {
    LoadRounds(state, g_turned_path);
}

// Each round rescales a fresh copy of the loaded picture; making the copy is not timed.
void BM_ResizeSlotTo5Percent(benchmark::State& state) {
    using namespace glyphcast;
    if (!StoreLoaded(kRenderImage, LoadPicture(g_path))) state.SkipWithError("load failed");
    for (auto _ : state) {
        state.PauseTiming();
        CreateSlot(kWorkImage, kWidth, kHeight);
        BeginRaster(kWorkImage);
        DrawSlot(kRenderImage, 0, 0);
        EndRaster();
        state.ResumeTiming();
        ResizeSlot(kWorkImage, kWidth / 20, kHeight / 20);
        benchmark::DoNotOptimize(SlotRaster(kWorkImage).pixels);
    }
    FreeSlot(kWorkImage);
    FreeSlot(kRenderImage);
}

// Other work on the machine only ever adds time, so each benchmark runs in several rounds
// and the ratios use the fastest round of each.
double Fastest(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

void Configure(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.3)->Repetitions(15);
    b->ComputeStatistics("min", Fastest)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_LibjpegDecode)->Apply(Configure);
BENCHMARK(BM_LoadSlot)->Apply(Configure);
BENCHMARK(BM_ResizeSlotTo5Percent)->Apply(Configure);
BENCHMARK(BM_LoadSlotTurned)->Apply(Configure);

// Prints the usual table and keeps each benchmark's fastest time per round for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min" &&
                !run.error_occurred) {
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    g_path = (std::filesystem::temp_directory_path() / "glyphcast-image-bench.jpg").string();
    glyphcast::bench::WritePhotoJpeg(g_path, kWidth, kHeight);
    g_turned_path =
        (std::filesystem::temp_directory_path() / "glyphcast-image-bench-6.jpg").string();
    WriteTurnedCopy(g_path, g_turned_path);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::remove(g_path.c_str());
    std::remove(g_turned_path.c_str());
    const auto& t = reporter.times;
    if (t.count("BM_LibjpegDecode") != 0) {
        const double floor = t.at("BM_LibjpegDecode");
        std::printf("\nFloor: libjpeg decode of the %d x %d JPEG, %.1f ms\n", kWidth, kHeight,
                    floor);
        if (t.count("BM_LoadSlot") != 0) {
            std::printf("LoadSlot:            %.1f ms = %.3f x the floor (target at most 1.10)\n",
                        t.at("BM_LoadSlot"), t.at("BM_LoadSlot") / floor);
        }
        if (t.count("BM_ResizeSlotTo5Percent") != 0) {
            std::printf("ResizeSlot to 5 %%:   %.1f ms = %.3f x the floor (target at most 0.30)\n",
                        t.at("BM_ResizeSlotTo5Percent"), t.at("BM_ResizeSlotTo5Percent") / floor);
        }
        if (t.count("BM_LoadSlot") != 0 && t.count("BM_LoadSlotTurned") != 0) {
            std::printf("LoadSlot, turned:    %.1f ms = %.3f x the plain LoadSlot (no target)\n",
                        t.at("BM_LoadSlotTurned"), t.at("BM_LoadSlotTurned") / t.at("BM_LoadSlot"));
        }
    }
    return 0;
}
