// Work run off the window's thread: the platform keeps answering while it runs, what the user
// does meanwhile is kept for the program's loop, and the work's failure reaches the caller.

#include <QCoreApplication>
#include <QMetaObject>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "app/slots.h"
#include "desktop/background_work.h"
#include "shell_fixture.h"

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
