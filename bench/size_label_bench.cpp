// What a keystroke in the size field costs with a 24-Mpixel JPEG loaded in the window (on
// Qt's offscreen platform): the label's refresh reads the picture's size from its headers.
// The reference, measured in the same run, is loading the whole picture, which is what every
// keystroke cost when the label measured a decoded picture.
//   size_label_bench [keystrokes]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/dispatch.h"
#include "app/slots.h"
#include "app/startup.h"
#include "bench/bench_support.h"
#include "desktop/controls.h"
#include "desktop/events.h"
#include "desktop/services.h"
#include "desktop/window.h"

namespace glyphcast {
namespace {

using bench::Clock;
using bench::Median;
using bench::Milliseconds;

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr double kTargetMs = 10.0;

int Main(int argc, char** argv) {
    const int keystrokes = argc > 1 ? std::max(3, std::atoi(argv[1])) : 40;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int qt_argc = 1;
    static char name[] = "size_label_bench";
    static char* qt_argv[] = {name, nullptr};
    if (!StartDesktop(qt_argc, qt_argv)) {
        std::puts("size_label_bench: no desktop platform");
        return 1;
    }
    SetOpenWithDefaultAppHook([](const std::string&) {});
    SetMessageBoxHook([](const std::string&, const std::string&) {});

    const std::filesystem::path work = std::filesystem::temp_directory_path() /
                                       ("glyphcast_size_label_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(work);
    const std::string picture = (work / "photo.jpg").string();
    if (!bench::WritePhotoJpeg(picture, kWidth, kHeight)) {
        std::puts("size_label_bench: could not write the picture");
        return 1;
    }

    StartUp();
    SetRequesterHook([&picture](const RequesterCall&) { return RequesterResult{picture, 5}; });
    HandleEvent({EventKind::kMenuEvent, static_cast<int32_t>(MenuItemId::kLoadImageItem)});
    DiscardEvents();

    // Each keystroke: the field's new text raises its event, which the dispatch handles as a
    // typed character would be (the label is refreshed from the file).
    std::vector<double> keystroke_ms;
    const char* const texts[] = {"3", "35", "350", "35", "3"};
    std::string label_after;
    for (int i = 0; i < keystrokes; ++i) {
        const Clock::time_point start = Clock::now();
        SetText(ControlId::kSizePercentField, texts[i % 5]);
        for (Event event = PollEvent(); event.kind != EventKind::kNone; event = PollEvent()) {
            HandleEvent(event);
        }
        keystroke_ms.push_back(Milliseconds(Clock::now() - start));
        if (i % 5 == 1) label_after = ReadText(ControlId::kOutputSizeLabel);
    }
    std::vector<double> load_ms;
    for (int i = 0; i < 5; ++i) {
        const Clock::time_point start = Clock::now();
        StoreLoaded(kWorkImage, LoadPicture(picture));
        FreeSlot(kWorkImage);
        load_ms.push_back(Milliseconds(Clock::now() - start));
    }

    const double keystroke = Median(keystroke_ms);
    const double load = Median(load_ms);
    std::printf("6000 x 4000 JPEG loaded in the window, %d keystrokes in the size field\n",
                keystrokes);
    std::printf("  label at 35 %%: %s\n", label_after.c_str());
    std::printf("  keystroke: median %.2f ms, slowest %.2f ms (target at most %.0f ms)\n",
                keystroke, *std::max_element(keystroke_ms.begin(), keystroke_ms.end()), kTargetMs);
    std::printf("  loading the whole picture (the reference): median %.1f ms\n", load);
    std::printf("  keystroke / whole load: %.4f\n", keystroke / load);
    const bool met = keystroke <= kTargetMs;
    std::printf("  [%s] keystroke at most %.0f ms\n", met ? "met" : "MISSED", kTargetMs);

    CloseMainWindow();
    std::filesystem::remove_all(work);
    return met ? 0 : 2;
}

}  // namespace
}  // namespace glyphcast

int main(int argc, char** argv) {
    return glyphcast::Main(argc, argv);
}
