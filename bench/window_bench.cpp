// The same conversions through the window's Convert command (on Qt's offscreen platform) and
// through glyphcast-cli as a separate process, in one run: a 1600 x 1200 picture to text at
// 100 % and to PNG at 30 %, and a 900 x 600 picture to PNG at 100 % in mode 2 (an 8102 x 5405
// glyph picture, the size a 6000 x 4000 photo gives at 15 %). Prints the fastest round of each
// and the ratio window / converter (other work on the machine only ever adds time, so the
// fastest round is the fairest), and checks that both wrote the same bytes. A third column
// runs the core in this process with a host that does nothing per cell, which shows what the
// window's progress and polls cost. During PNG runs the window must take events at least every
// 100 ms. First it loads a 6028 x 3391 JPEG, turns it and converts it, and prints the longest
// stretch without events (target 100 ms) against an idle window's and against decoding the
// whole picture on the loop, with the peak memory each adds.
//   window_bench [repetitions]

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/dispatch.h"
#include "app/preview_canvas.h"
#include "app/shared_values.h"
#include "app/slot_runs.h"
#include "app/slots.h"
#include "app/startup.h"
#include "bench/bench_support.h"
#include "convert/ascii_document.h"
#include "convert/run_host.h"
#include "desktop/controls.h"
#include "desktop/events.h"
#include "desktop/services.h"
#include "desktop/window.h"
#include "render/glyph_renderer.h"
#include "render/image_writers.h"

extern char** environ;

namespace glyphcast {
namespace {

using bench::Clock;
using bench::Milliseconds;

constexpr double kTargetRatio = 1.15;
constexpr double kLongestStretchMs = 100.0;

struct Conversion {
    const char* name;
    const std::string* picture;
    int32_t format_index;  // in OutputFormatBox
    int mode;
    const char* percent;
    const char* cli_format;
    const char* fixed_name;
};

double RunCoreAlone(const Conversion& conversion, const std::string& output) {
    const std::string& picture = *conversion.picture;
    bench::QuietRunHost host(ScreenDpiY());
    const int32_t percent = std::atoi(conversion.percent);
    const Clock::time_point start = Clock::now();
    if (conversion.format_index == 0) {
        WriteAsciiDocument(output, picture, percent, ConversionMode::kMonochrome,
                           AsciiTarget::kText, host);
    } else {
        RenderGlyphImage(picture, percent, static_cast<ConversionMode>(conversion.mode), host);
        SaveImageFile(kRenderImage, output, kPngEncoder, 7);
    }
    return Milliseconds(Clock::now() - start);
}

// The longest stretch, in ms, that the window went without taking events while `action` ran:
// a zero-interval timer fires whenever the window lets the platform process events. Sets
// total_ms to the action's own time.
double LongestStall(const std::function<void()>& action, double& total_ms) {
    std::vector<Clock::time_point> ticks;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ticks.push_back(Clock::now()); });
    ticker.start(0);
    const Clock::time_point start = Clock::now();
    ticks.push_back(start);
    action();
    const Clock::time_point end = Clock::now();
    ticker.stop();
    ticks.push_back(end);
    total_ms = Milliseconds(end - start);
    double longest = 0;
    for (size_t t = 1; t < ticks.size(); ++t) {
        longest = std::max(longest, Milliseconds(ticks[t] - ticks[t - 1]));
    }
    return longest;
}

// The longest gap between the firings of a 10 ms timer in an idle window over 300 ms: what
// answering promptly looks like on this machine at this moment.
double IdleStall() {
    std::vector<Clock::time_point> ticks;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ticks.push_back(Clock::now()); });
    ticker.start(10);
    const Clock::time_point start = Clock::now();
    ticks.push_back(start);
    while (Milliseconds(Clock::now() - start) < 300) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    ticker.stop();
    double longest = 0;
    for (size_t t = 1; t < ticks.size(); ++t) {
        longest = std::max(longest, Milliseconds(ticks[t] - ticks[t - 1]));
    }
    return longest;
}

// The peak resident memory of this process since the last ResetPeakMemory(), in MiB.
double PeakMemoryMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0;
}
void ResetPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A grey baseline JPEG of a few dozen bytes whose header declares side x side pixels; only a
// few blocks of data follow, the decoder makes up the rest.
bool WriteHeaderOnlyJpeg(const std::string& path, int side) {
    const auto segment = [](uint8_t marker, const std::vector<uint8_t>& payload) {
        std::vector<uint8_t> out = {0xFF, marker, uint8_t((payload.size() + 2) >> 8),
                                    uint8_t(payload.size() + 2)};
        out.insert(out.end(), payload.begin(), payload.end());
        return out;
    };
    std::vector<uint8_t> one_code(17, 0);
    one_code[0] = 1;  // one code of length 1, for symbol 0
    std::vector<uint8_t> bytes = {0xFF, 0xD8};
    const auto append = [&bytes](const std::vector<uint8_t>& part) {
        bytes.insert(bytes.end(), part.begin(), part.end());
    };
    std::vector<uint8_t> quant(65, 1);
    quant[0] = 0;
    append(segment(0xDB, quant));
    append(segment(0xC0, {8, uint8_t(side >> 8), uint8_t(side), uint8_t(side >> 8), uint8_t(side),
                          1, 1, 0x11, 0}));
    std::vector<uint8_t> dc = {0x00};
    dc.insert(dc.end(), one_code.begin(), one_code.end());
    std::vector<uint8_t> ac = {0x10};
    ac.insert(ac.end(), one_code.begin(), one_code.end());
    append(segment(0xC4, dc));
    append(segment(0xC4, ac));
    append(segment(0xDA, {1, 1, 0, 0, 0x3F, 0}));
    bytes.insert(bytes.end(), 8, 0);
    bytes.insert(bytes.end(), {0xFF, 0xD9});
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return static_cast<bool>(out);
}

// Loading and turning a large photo, and converting it, with the window's longest stretch
// without events against an idle window's; also what the preview's load holds in memory
// against decoding the whole picture, as the window once did on its loop. Answers whether
// every stretch was within kLongestStretchMs.
bool MeasureResponsiveness(const std::filesystem::path& work, std::string& chosen) {
    const std::string photo = (work / "photo.jpg").string();
    const std::string bomb = (work / "declared-16000.jpg").string();
    if (!bench::WritePhotoJpeg(photo, 6028, 3391) || !WriteHeaderOnlyJpeg(bomb, 16000)) {
        std::puts("window_bench: could not write the large pictures");
        return false;
    }
    std::printf("the window's longest stretch without events (6028 x 3391 JPEG)\n");
    std::printf("  idle window, 10 ms timer: %.1f ms\n", IdleStall());
    double total = 0;
    bool within = true;
    const auto report = [&within](const char* what, double stall, double total_ms, bool counts) {
        if (counts) within = within && stall <= kLongestStretchMs;
        std::printf(
            "  %-34s %7.1f ms of %7.1f ms%s\n", what, stall, total_ms,
            counts ? (stall <= kLongestStretchMs ? "  (target 100: met)" : "  (target 100: MISSED)")
                   : "");
    };

    // The old way, for reference: the whole picture decoded on the loop, then fitted.
    ResetPeakMemory();
    const double before_whole = PeakMemoryMiB();
    double stall = LongestStall(
        [&] {
            StoreLoaded(kWorkImage, LoadPicture(photo));
            const FittedSize fitted =
                FitToPictureArea(SlotWidth(kWorkImage), SlotHeight(kWorkImage));
            ResizeSlot(kWorkImage, fitted.width, fitted.height);
        },
        total);
    const double whole_mib = PeakMemoryMiB() - before_whole;
    FreeSlot(kWorkImage);
    report("whole decode on the loop (before)", stall, total, false);

    ResetPeakMemory();
    const double before_load = PeakMemoryMiB();
    chosen = photo;
    stall = LongestStall(
        [] {
            HandleEvent({EventKind::kMenuEvent, static_cast<int32_t>(MenuItemId::kLoadImageItem)});
        },
        total);
    const double load_mib = PeakMemoryMiB() - before_load;
    report("Load Image", stall, total, true);
    std::printf("  status line: %s\n", ReadStatusText().c_str());
    const auto turn = [](ControlId button) {
        HandleEvent({EventKind::kControlEvent, static_cast<int32_t>(button)});
    };
    stall = LongestStall([&] { turn(ControlId::kRotateLeftButton); }, total);
    report("first quarter turn", stall, total, true);
    stall = LongestStall([&] { turn(ControlId::kRotateLeftButton); }, total);
    report("second quarter turn", stall, total, true);
    SetState(ControlId::kOutputFormatBox, 0);
    SetText(ControlId::kSizePercentField, "30");
    DiscardEvents();
    stall = LongestStall([&] { turn(ControlId::kConvertButton); }, total);
    report("Convert! to text at 30 %", stall, total, false);
    std::printf("  peak memory added: whole decode %.1f MiB, Load Image %.1f MiB\n", whole_mib,
                load_mib);

    ResetPeakMemory();
    const double before_bomb = PeakMemoryMiB();
    stall = LongestStall([&] { HandleEvent({EventKind::kOpenPicture, 0, bomb}); }, total);
    report("a 16000 x 16000 header, 60 bytes", stall, total, true);
    std::printf("  peak memory added %.1f MiB; status line: %s\n", PeakMemoryMiB() - before_bomb,
                ReadStatusText().c_str());
    DiscardEvents();
    return within;
}

double Fastest(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A photo-like picture: smooth gradients with a finer ripple, so every ramp character and
// plenty of colours appear.
std::string MakeSourcePicture(const std::string& path, int width, int height) {
    if (!CreateSlot(kRenderImage, width, height)) return {};
    const Raster raster = SlotRaster(kRenderImage);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t ripple = static_cast<uint32_t>((x * 7 + y * 13) % 64);
            raster.Row(y)[x] = MakeColour(static_cast<uint32_t>(x * 191 / width) + ripple,
                                          static_cast<uint32_t>(y * 191 / height) + ripple,
                                          static_cast<uint32_t>((x + y) * 255 / 2800));
        }
    }
    const bool saved = SaveImageFile(kRenderImage, path, kBmpWriter, 7).ok();
    FreeSlot(kRenderImage);
    return saved ? path : std::string();
}

// Runs the converter as its own process, as a user would, and answers its wall time.
double RunConverter(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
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

int Main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int qt_argc = 1;
    static char name[] = "window_bench";
    static char* qt_argv[] = {name, nullptr};
    if (!StartDesktop(qt_argc, qt_argv)) {
        std::puts("window_bench: no desktop platform");
        return 1;
    }
    SetOpenWithDefaultAppHook([](const std::string&) {});
    SetMessageBoxHook([](const std::string&, const std::string&) {});

    const std::filesystem::path work = std::filesystem::temp_directory_path() /
                                       ("glyphcast_window_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(work);
    std::filesystem::current_path(work);
    const std::string picture = MakeSourcePicture((work / "source.bmp").string(), 1600, 1200);
    const std::string large = MakeSourcePicture((work / "large.bmp").string(), 900, 600);
    if (picture.empty() || large.empty()) {
        std::puts("window_bench: could not write the source picture");
        return 1;
    }

    StartUp();
    std::string chosen;
    SetRequesterHook([&chosen](const RequesterCall&) { return RequesterResult{chosen, 5}; });
    SetState(ControlId::kOpenConvertedCheck, 0);

    const bool responsive = MeasureResponsiveness(work, chosen);

    const Conversion conversions[] = {
        {"text, 100 %", &picture, 0, 1, "100", "text", "output.txt"},
        {"PNG, 30 %", &picture, 4, 1, "30", "png", "output.png"},
        {"PNG 8102px", &large, 4, 2, "100", "png", "output.png"},
    };
    std::printf("fastest of %d rounds each, window vs glyphcast-cli\n", repetitions);
    std::printf("%-12s %10s %13s %8s %8s %11s %13s\n", "conversion", "window ms", "converter ms",
                "ratio", "target", "core ms", "window/core");
    bool all_within = true;
    for (const Conversion& conversion : conversions) {
        if (chosen != *conversion.picture) {
            chosen = *conversion.picture;
            HandleEvent({EventKind::kMenuEvent, static_cast<int32_t>(MenuItemId::kLoadImageItem)});
        }
        SetState(ControlId::kOutputFormatBox, conversion.format_index);
        SetState(ControlId::kModeBox, conversion.mode - 1);
        SetText(ControlId::kSizePercentField, conversion.percent);
        DiscardEvents();
        const std::string expected =
            (work / (std::string("expected.") + conversion.cli_format)).string();
        const std::vector<std::string> cli = {GLYPHCAST_CLI_PATH,
                                              *conversion.picture,
                                              "-m",
                                              std::to_string(conversion.mode),
                                              "-o",
                                              expected,
                                              "-f",
                                              conversion.cli_format,
                                              "-s",
                                              conversion.percent,
                                              "--dpi",
                                              std::to_string(ScreenDpiY())};
        std::vector<double> window_ms;
        std::vector<double> cli_ms;
        std::vector<double> core_ms;
        // A zero-interval timer fires whenever the run lets the platform process events; the
        // gaps between its firings show how long the window went without a chance to repaint.
        std::vector<Clock::time_point> ticks;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ticks.push_back(Clock::now()); });
        const std::string core_output = (work / "core.out").string();
        size_t polls = 0;
        double longest_gap = 0;
        for (int i = 0; i < repetitions; ++i) {
            // Alternating keeps both sides under the same conditions (caches, clock speed).
            ticks.clear();
            ticker.start(0);
            const Clock::time_point start = Clock::now();
            ticks.push_back(start);
            HandleEvent(
                {EventKind::kControlEvent, static_cast<int32_t>(ControlId::kConvertButton)});
            const Clock::time_point end = Clock::now();
            ticker.stop();
            window_ms.push_back(Milliseconds(end - start));
            ticks.push_back(end);
            polls += ticks.size() - 2;
            for (size_t t = 1; t < ticks.size(); ++t) {
                longest_gap = std::max(longest_gap, Milliseconds(ticks[t] - ticks[t - 1]));
            }
            cli_ms.push_back(RunConverter(cli));
            core_ms.push_back(RunCoreAlone(conversion, core_output));
        }
        const std::string written = ReadFile(conversion.fixed_name);
        const bool same = written == ReadFile(expected) && written == ReadFile(core_output);
        const double window = Fastest(window_ms);
        const double converter = Fastest(cli_ms);
        const double ratio = window / converter;
        const bool png = conversion.format_index == 4;
        all_within = all_within && ratio <= kTargetRatio && same &&
                     (!png || longest_gap <= kLongestStretchMs);
        const double core = Fastest(core_ms);
        std::printf("%-12s %10.1f %13.1f %8.3f %8.2f %11.1f %13.3f\n", conversion.name, window,
                    converter, ratio, kTargetRatio, core, window / core);
        std::printf("  same bytes from all three: %s\n", same ? "yes" : "NO");
        std::printf(
            "  window: %.1f event polls per run, longest time without one %.1f ms (it\n"
            "  includes the sampling before the pass)%s\n",
            static_cast<double>(polls) / repetitions, longest_gap,
            png ? (longest_gap <= kLongestStretchMs ? "; target at most 100 ms: met"
                                                    : "; target at most 100 ms: MISSED")
                : "");
        std::printf("  status line: %s\n", ReadStatusText().c_str());
    }

    CloseMainWindow();
    std::filesystem::current_path(work.parent_path());
    std::filesystem::remove_all(work);
    return all_within && responsive ? 0 : 2;
}

}  // namespace
}  // namespace glyphcast

int main(int argc, char** argv) {
    return glyphcast::Main(argc, argv);
}
