// Several pictures in one converter run: 16 photo-like JPEGs converted one after another (16
// runs of glyphcast-cli, as a shell loop would), in one run with -j 1, and in one run with
// -j 2. Prints the fastest round of each and the ratios; answers 0 when "one after another /
// -j 2" reaches the target.
//
// Usage: batch_bench [ROUNDS [CONVERTER OPTIONS...]]   (3 rounds, -s 30 -m 2 -f html)

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/slot_runs.h"
#include "app/slots.h"
#include "bench/bench_support.h"
#include "render/image_writers.h"

extern char** environ;

namespace glyphcast {
namespace {

namespace fs = std::filesystem;
using glyphcast::bench::Clock;
using glyphcast::bench::Milliseconds;

constexpr int kPictures = 16;
constexpr double kTargetRatio = 1.8;
// The settings of every conversion unless others are given: a coloured picture of glyphs.
const std::vector<std::string> kDefaultSettings = {"-s", "30", "-m", "2", "-f", "html"};

// A photo-like 1600 x 1200 JPEG: smooth gradients with a ripple that differs per picture.
bool WritePhoto(const std::string& path, int seed) {
    constexpr int kWidth = 1600;
    constexpr int kHeight = 1200;
    if (!CreateSlot(kRenderImage, kWidth, kHeight)) return false;
    const Raster raster = SlotRaster(kRenderImage);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const auto ripple = static_cast<uint32_t>((x * (7 + seed) + y * 13) % 64);
            raster.Row(y)[x] = MakeColour(static_cast<uint32_t>(x * 191 / kWidth) + ripple,
                                          static_cast<uint32_t>(y * 191 / kHeight) + ripple,
                                          static_cast<uint32_t>((x + y + seed * 97) % 256));
        }
    }
    const bool saved = SaveImageFile(kRenderImage, path, kJpegEncoder, 9).ok();
    FreeSlot(kRenderImage);
    return saved;
}

// Runs the converter as its own process and answers its wall time.
double RunConverter(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double elapsed = Milliseconds(Clock::now() - start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the converter failed\n");
        std::exit(1);
    }
    return elapsed;
}

// How many processors this run can actually get: the work two spinning threads do in a fixed
// time against one. On a machine shared with other work (or in a CPU-limited group) this is
// below 2, and no -j 2 speed-up can exceed it.
double AvailableParallelism() {
    auto spin = [](int threads) {
        std::atomic<bool> stop{false};
        std::vector<uint64_t> counts(static_cast<size_t>(threads), 0);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&stop, &counts, t] {
                uint64_t n = 0;
                while (!stop.load(std::memory_order_relaxed)) ++n;
                counts[static_cast<size_t>(t)] = n;
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        stop = true;
        for (std::thread& w : workers) w.join();
        uint64_t total = 0;
        for (uint64_t c : counts) total += c;
        return static_cast<double>(total);
    };
    const double one = spin(1);
    return one > 0 ? spin(2) / one : 0;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int Main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::vector<std::string> settings(argv + std::min(argc, 2), argv + argc);
    if (settings.empty()) settings = kDefaultSettings;
    std::string shownSettings;
    for (const std::string& s : settings) shownSettings += (shownSettings.empty() ? "" : " ") + s;
    // The extension the converter gives the outputs in a folder.
    std::string extension = "txt";
    for (size_t i = 0; i + 1 < settings.size(); ++i) {
        if (settings[i] == "-f") extension = settings[i + 1] == "text" ? "txt" : settings[i + 1];
    }
    const std::string cli = GLYPHCAST_CLI_PATH;
    RegisterEncoders();
    const fs::path work =
        fs::temp_directory_path() / ("glyphcast-batch-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    std::vector<std::string> pictures;
    for (int i = 0; i < kPictures; ++i) {
        pictures.push_back((work / ("photo-" + std::to_string(i) + ".jpg")).string());
        if (!WritePhoto(pictures.back(), i)) {
            std::fprintf(stderr, "cannot write %s\n", pictures.back().c_str());
            return 1;
        }
    }

    // Each way writes into a folder of its own; the rounds alternate so that changes in the
    // machine's load fall on all three alike.
    const char* names[] = {"one after another", "one run, -j 1", "one run, -j 2"};
    std::vector<double> fastest(3, 1e300);
    double parallelism = 0;
    for (int round = 0; round < rounds; ++round) {
        const double available = AvailableParallelism();
        parallelism = std::max(parallelism, available);
        std::printf("round %d, processors available   %6.2f\n", round + 1, available);
        for (int way = 0; way < 3; ++way) {
            const fs::path folder = work / ("out-" + std::to_string(way));
            fs::remove_all(folder);
            fs::create_directories(folder);
            double elapsed = 0;
            if (way == 0) {
                for (const std::string& picture : pictures) {
                    std::vector<std::string> args = {cli, picture};
                    args.insert(args.end(), settings.begin(), settings.end());
                    args.push_back("-o");
                    args.push_back(
                        (folder / (fs::path(picture).stem().string() + "." + extension)).string());
                    elapsed += RunConverter(args);
                }
            } else {
                std::vector<std::string> args = {cli};
                args.insert(args.end(), pictures.begin(), pictures.end());
                args.insert(args.end(), settings.begin(), settings.end());
                args.insert(args.end(), {"-j", way == 1 ? "1" : "2", "-o", folder.string() + "/"});
                elapsed = RunConverter(args);
            }
            fastest[way] = std::min(fastest[way], elapsed);
            std::printf("round %d, %-18s %9.1f ms\n", round + 1, names[way], elapsed);
            std::fflush(stdout);
        }
    }

    // The three ways must have written the same files.
    bool same = true;
    for (const std::string& picture : pictures) {
        const std::string name = fs::path(picture).stem().string() + "." + extension;
        const std::string first = ReadFile(work / "out-0" / name);
        same = same && !first.empty() && first == ReadFile(work / "out-1" / name) &&
               first == ReadFile(work / "out-2" / name);
    }
    fs::remove_all(work);

    const double ratio = fastest[0] / fastest[2];
    std::printf("\n%d pictures, 1600 x 1200 JPEG, converted with %s; fastest of %d rounds:\n",
                kPictures, shownSettings.c_str(), rounds);
    for (int way = 0; way < 3; ++way) {
        std::printf("  %-18s %9.1f ms\n", names[way], fastest[way]);
    }
    std::printf("one after another / -j 2: %.2f x (target at least %.1f x): %s\n", ratio,
                kTargetRatio, ratio >= kTargetRatio ? "met" : "missed");
    std::printf("-j 1 / -j 2:              %.2f x\n", fastest[1] / fastest[2]);
    std::printf(
        "processors available:     %.2f (the most any round got; a -j 2 speed-up "
        "cannot exceed it)\n",
        parallelism);
    std::printf("outputs of the three ways: %s\n", same ? "identical" : "DIFFERENT");
    return same && ratio >= kTargetRatio ? 0 : 1;
}

}  // namespace
}  // namespace glyphcast

int main(int argc, char** argv) {
    return glyphcast::Main(argc, argv);
}
