/*
 * Gives rendering tests what they need around a conversion: scripted settings with a log of
 * progress, a scratch folder, pictures built from known pixels, and readers for the bytes of a
 * written file. A test fills a colour list, by hand or with Gradient, turns it into a Picture, has
 * output written under dir_, then reads it back as text or bytes. The integer readers pick header
 * fields out of those bytes in either byte order.
 */
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "convert/run_host.h"
#include "image/picture.h"
#include "image/raster_ops.h"

namespace glyphcast::testing_support {

namespace fs = std::filesystem;

// A host with fixed settings that records what the run reports.
class FixedHost : public RunHost {
  public:
    int32_t fontSize = 9;
    int32_t pitchX = 9;
    int32_t pitchY = 9;
    std::string fixedChar = "W";
    int32_t dpi = 96;

    std::vector<std::string> statusLines;
    std::vector<int32_t> positions;
    // Stays -1 until ProgressRange is called, so a reported maximum of 0 can be told from no
    // report.
    int32_t range = -1;

    int32_t FontSize() override { return fontSize; }
    std::string FontSizeText() override { return std::to_string(fontSize); }
    int32_t PitchX() override { return pitchX; }
    int32_t PitchY() override { return pitchY; }
    std::string FixedChar() override { return fixedChar; }
    int32_t ScreenDpi() override { return dpi; }
    void Status(const std::string& line) override { statusLines.push_back(line); }
    void ProgressRange(int32_t maximum) override { range = maximum; }
    void Progress(int32_t position) override { positions.push_back(position); }
    void Poll() override {}
};

// A fresh folder per test, removed afterwards.
class TempFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("glyphcast-render-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A killed run can leave a folder behind and its process id can come round again, so old
        // files go first; otherwise Entries would count them.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // With an error code, a failed removal is ignored instead of throwing out of the teardown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    static std::vector<uint8_t> ReadBytes(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        // The empty braces are the end-of-stream iterator. A file that cannot be opened gives an
        // empty result, not an error.
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void WriteText(const fs::path& p, const std::string& s) {
        std::ofstream(p, std::ios::binary) << s;
    }
    static std::string ReadText(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    size_t Entries() const {
        return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {}));
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

// A picture whose pixels are given row after row.
inline Picture MakePicture(int width, int height, const std::vector<Colour>& pixels) {
    Result<Picture> made = CreatePicture(width, height);
    EXPECT_TRUE(made) << made.reason();
    // EXPECT_TRUE does not stop the function, so this return keeps a failed result from being
    // dereferenced below.
    if (!made) return Picture{};
    const Raster raster = made->View();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            WritePixel(raster, x, y, pixels[static_cast<size_t>(y * width + x)]);
    }
    return std::move(*made);
}

// A gradient where every channel varies, so that swapped channels or rows show.
inline std::vector<Colour> Gradient(int width, int height) {
    std::vector<Colour> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Position scales to 0 .. 255 by integer division: width 5 gives 0, 63, 127, 191, 255.
            // The max keeps a width or height of 1 from dividing by zero.
            pixels.push_back(MakeColour(static_cast<uint32_t>(x * 255 / std::max(1, width - 1)),
                                        static_cast<uint32_t>(y * 255 / std::max(1, height - 1)),
                                        static_cast<uint32_t>((x * 7 + y * 13) & 0xFF)));
        }
    }
    return pixels;
}

inline uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    // Bytes are widened before shifting, since a promoted int could overflow at 24 bits. Bytes 2C
    // 01 00 00 give 300; at + 3 must lie inside the vector.
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
           uint32_t{b[at + 3]} << 24;
}
inline uint32_t Le16(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8;
}
inline uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 |
           uint32_t{b[at + 3]};
}

}  // namespace glyphcast::testing_support
