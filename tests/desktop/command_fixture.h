#pragma once

// The window with its real commands, run in a temporary working folder of its own so the
// fixed-name outputs never land in the source tree. The requesters answer what the test
// queued (a cancel when nothing is queued), and every requester call, message box and
// shell-open is recorded.

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/dispatch.h"
#include "app/load_image.h"
#include "app/slot_runs.h"
#include "app/slots.h"
#include "image/colour.h"
#include "render/image_writers.h"
#include "shell_fixture.h"

namespace glyphcast::testing {

class CommandTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        SetRequesterHook([this](const RequesterCall& call) {
            requesters_.push_back(call);
            if (answers_.empty()) return RequesterResult{};
            RequesterResult answer = answers_.front();
            answers_.pop_front();
            return answer;
        });
        SetOpenWithDefaultAppHook([this](const std::string& path) {
            opened_.push_back(path);
            status_when_opened_.push_back(ReadStatusText());
        });
        previous_dir_ = std::filesystem::current_path();
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        work_ = std::filesystem::temp_directory_path() /
                ("glyphcast_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" +
                 std::to_string(::getpid()));
        std::filesystem::remove_all(work_);
        std::filesystem::create_directories(work_);
        std::filesystem::current_path(work_);
    }

    void TearDown() override {
        std::filesystem::current_path(previous_dir_);
        std::filesystem::remove_all(work_);
        for (int slot = 0; slot < kSlotCount; ++slot) FreeSlot(slot);
        SavePath.clear();
        InitialLoadDir.clear();
        ShellTest::TearDown();
    }

    // The next requester answers this path with this pattern.
    void Answer(const std::string& path, int32_t pattern = 0) {
        answers_.push_back({path, pattern});
    }

    std::string Path(const std::string& name) const { return (work_ / name).string(); }

    // Writes a BMP of width x height through the core's writer; paint colours each pixel.
    template <typename Paint>
    std::string MakePicture(const std::string& name, int width, int height, Paint paint) {
        EXPECT_TRUE(CreateSlot(kRenderImage, width, height));
        const Raster raster = SlotRaster(kRenderImage);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) raster.Row(y)[x] = paint(x, y);
        }
        const std::string path = Path(name);
        EXPECT_TRUE(SaveImageFile(kRenderImage, path, kBmpWriter, 7).ok());
        FreeSlot(kRenderImage);
        return path;
    }

    std::string MakeSolidPicture(const std::string& name, int width, int height, Colour colour) {
        return MakePicture(name, width, height, [colour](int, int) { return colour; });
    }

    // Loads a picture through the File menu's Load Image, as a user would.
    void LoadThroughMenu(const std::string& path) {
        Answer(path, 5);
        HandleEvent({EventKind::kMenuEvent, static_cast<int32_t>(MenuItemId::kLoadImageItem)});
    }

    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::deque<RequesterResult> answers_;
    std::vector<std::string> status_when_opened_;
    std::filesystem::path work_;
    std::filesystem::path previous_dir_;
};

}  // namespace glyphcast::testing
