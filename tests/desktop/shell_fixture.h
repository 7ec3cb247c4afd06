#pragma once

// A fresh main window for every test, built by the program's own start-up, with the message
// box, the requesters and the default-application opener replaced so nothing pops up.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/shared_values.h"
#include "app/startup.h"
#include "desktop/controls.h"
#include "desktop/events.h"
#include "desktop/qt_access.h"
#include "desktop/services.h"
#include "desktop/window.h"

namespace glyphcast {

inline void PrintTo(const Event& event, std::ostream* out) {
    static const char* const kKinds[] = {"none",   "close", "menu",  "control",
                                         "notice", "open",  "cancel"};
    *out << kKinds[static_cast<int>(event.kind)] << ' ' << event.id << ' ' << event.path;
}

}  // namespace glyphcast

namespace glyphcast::testing {

// What the platform delivers when the user works a control or chooses a menu item.
inline Event Control(ControlId id) {
    return {EventKind::kControlEvent, static_cast<int32_t>(id)};
}
inline Event Menu(MenuItemId id) {
    return {EventKind::kMenuEvent, static_cast<int32_t>(id)};
}

inline void EnsureDesktop() {
    static int argc = 1;
    static char name[] = "glyphcast-desktop-test";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() != nullptr) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The window keeps its options in the configuration folder: the tests use one of their
    // own, never the user's, emptied before every window (ShellTest::SetUp).
    static QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    setenv("XDG_CONFIG_HOME", config.path().toUtf8().constData(), 1);
    ASSERT_TRUE(StartDesktop(argc, argv));
}

struct ShownMessage {
    std::string title;
    std::string text;
};

class ShellTest : public ::testing::Test {
  protected:
    void SetUp() override {
        EnsureDesktop();
        SetMessageBoxHook([this](const std::string& title, const std::string& text) {
            messages_.push_back({title, text});
        });
        SetRequesterHook([this](const RequesterCall& call) {
            requesters_.push_back(call);
            return RequesterResult{};  // every requester is cancelled
        });
        SetOpenWithDefaultAppHook([this](const std::string& path) { opened_.push_back(path); });
        // Every question is answered as the test queued, "no" when nothing is queued.
        SetQuestionHook([this](const std::string& title, const std::string& text) {
            questions_.push_back({title, text});
            if (question_answers_.empty()) return false;
            const bool yes = question_answers_.front();
            question_answers_.erase(question_answers_.begin());
            return yes;
        });
        std::filesystem::remove_all(std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) /
                                    "glyphcast");
        StartUp();
        // Let the new window settle (layout, activation) before the test starts counting.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        DiscardEvents();
    }

    void TearDown() override {
        CloseMainWindow();
        DiscardEvents();
        SourcePath.clear();
        SetMessageBoxHook({});
        SetRequesterHook({});
        SetOpenWithDefaultAppHook({});
        SetQuestionHook({});
    }

    // Makes the window active so keyboard focus and Tab work as for a user.
    static void Activate() {
        QMainWindow* window = MainWindowWidget();
        window->activateWindow();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }

    std::vector<ShownMessage> messages_;
    std::vector<RequesterCall> requesters_;
    std::vector<std::string> opened_;
    std::vector<ShownMessage> questions_;
    std::vector<bool> question_answers_;
};

}  // namespace glyphcast::testing
