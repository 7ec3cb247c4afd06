// Work run off the window's thread: the platform keeps answering while it runs, what the user
// does meanwhile is kept for the program's loop, and the work's failure reaches the caller.

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "app/preview_canvas.h"
#include "app/slots.h"
#include "desktop/background_work.h"
#include "image/raster_ops.h"
#include "render/image_writers.h"
#include "shell_fixture.h"
#include "temporary_folder.h"

namespace glyphcast {
namespace {

using testing::ShellTest;

// The work waits for a call it posts to the window's thread. Were the work run on that
// thread, or the thread not taking events meanwhile, the call could run only afterwards and
// the wait would give up: no timing decides the result, the bound only keeps a fault from
// hanging the test.
TEST_F(ShellTest, ThePlatformAnswersWhileTheWorkRunsAndKeepsWhatArrives) {
    const std::thread::id window_thread = std::this_thread::get_id();
    std::thread::id work_thread;
    std::thread::id call_thread;
    bool answered_during_work = false;
    std::promise<void> answered;  // outlives the work, should the call come only after it
    std::future<void> answer = answered.get_future();
    RunWhileAnswering([&] {
        work_thread = std::this_thread::get_id();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [&] {
                call_thread = std::this_thread::get_id();
                // A close request made while the work runs: queued for the loop.
                MainWindowWidget()->close();
                answered.set_value();
            },
            Qt::QueuedConnection);
        answered_during_work =
            answer.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    });
    EXPECT_NE(work_thread, window_thread);
    EXPECT_EQ(call_thread, window_thread);
    EXPECT_TRUE(answered_during_work) << "the window took no events while the work ran";
    // Nothing was carried out: the window is still open and the request waits for the loop.
    EXPECT_TRUE(MainWindowWidget()->isVisible());
    EXPECT_EQ(PollEvent().kind, EventKind::kCloseEvent);
}

TEST_F(ShellTest, TheWorksFailureIsThrownToTheCaller) {
    EXPECT_THROW(RunWhileAnswering([] { throw std::runtime_error("no"); }), std::runtime_error);
    int runs = 0;
    RunWhileAnswering([&runs] { ++runs; });
    EXPECT_EQ(runs, 1);
}

// The preview's load decodes on a helper thread and the window thread stores what it gave: the
// picture at the size it is shown at, or the reason as the table's last error.
TEST_F(ShellTest, ThePreviewLoadDecodesOffTheWindowThreadAndStoresOnIt) {
    testing::TemporaryFolder folder("glyphcast-preview-load");
    const std::string path = (folder.path() / "wide.bmp").string();
    Result<Picture> drawn = CreatePicture(600, 200);
    ASSERT_TRUE(drawn);
    FillBox(drawn->View(), 300, 0, 300, 200, MakeColour(200, 10, 10));
    ASSERT_TRUE(SavePictureFile(drawn->View(), path, kBmpWriter, 7));
    const FittedSize want = FitToPictureArea(600, 200);
    const Result<Picture> expected = LoadPictureResized(path, [want](PictureSize) {
        return PictureSize{want.width, want.height};
    });
    ASSERT_TRUE(expected) << expected.reason();

    FittedSize fitted;
    ASSERT_TRUE(LoadFittedPreview(kWorkImage, path, false, fitted)) << LastLoadError();
    EXPECT_EQ(fitted.width, want.width);
    EXPECT_EQ(fitted.height, want.height);
    const Raster held = SlotRaster(kWorkImage);
    ASSERT_EQ(held.width, want.width);
    ASSERT_EQ(held.height, want.height);
    const Raster made = expected->View();
    EXPECT_TRUE(std::equal(made.pixels, made.pixels + made.width * made.height, held.pixels));
    EXPECT_EQ(LastLoadError(), "");

    EXPECT_FALSE(
        LoadFittedPreview(kWorkImage, (folder.path() / "gone.bmp").string(), false, fitted));
    EXPECT_FALSE(SlotPresent(kWorkImage));
    EXPECT_EQ(LastLoadError(), "file not found");
    EXPECT_EQ(fitted.width, -1);
}

// Work on a helper thread is given values; the picture table and its last error stay the
// window thread's. A helper thread that reaches the table anyway stops the program with the
// reason instead of racing the window now and then.
TEST(PictureTableDeathTest, AHelperThreadReachingTheTableStopsTheProgram) {
    EXPECT_DEATH(
        {
            ASSERT_TRUE(CreateSlot(kWorkImage, 2, 2));  // the window thread takes the table
            std::thread helper([] { (void)SlotPresent(kWorkImage); });
            helper.join();
        },
        "picture table was used off the window thread");
    // The window thread itself goes on using it.
    ASSERT_TRUE(CreateSlot(kWorkImage, 2, 2));
    EXPECT_EQ(SlotWidth(kWorkImage), 2);
    FreeSlot(kWorkImage);
}

}  // namespace
}  // namespace glyphcast
