#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "convert/run_host.h"
#include "image/colour.h"

namespace glyphcast::convert_testing {

namespace fs = std::filesystem;

// A host with fixed settings that records, in order, everything a run reports.
class RecordingHost : public RunHost {
  public:
    int32_t fontSize = 9;
    std::string fontSizeText = "9";
    int32_t pitchX = 9;
    int32_t pitchY = 9;
    std::string fixedChar = "W";
    int32_t dpi = 96;

    std::vector<std::string> statusLines;
    std::vector<int32_t> ranges;
    std::vector<int32_t> positions;
    int polls = 0;
    int fixedCharReads = 0;

    int32_t FontSize() override { return fontSize; }
    std::string FontSizeText() override { return fontSizeText; }
    int32_t PitchX() override { return pitchX; }
    int32_t PitchY() override { return pitchY; }
    std::string FixedChar() override {
        ++fixedCharReads;
        return fixedChar;
    }
    int32_t ScreenDpi() override { return dpi; }
    void Status(const std::string& line) override { statusLines.push_back(line); }
    void ProgressRange(int32_t maximum) override { ranges.push_back(maximum); }
    void Progress(int32_t position) override { positions.push_back(position); }
    void Poll() override { ++polls; }
};

using PixelAt = std::function<Colour(int x, int y)>;

inline void PutLittleEndian(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// An uncompressed 24-bit Windows bitmap, rows stored bottom-up and padded to four bytes, as
// every paint program writes it.
inline std::vector<uint8_t> MakeBmp24(int width, int height, const PixelAt& pixel) {
    const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    const uint32_t imageSize = stride * static_cast<uint32_t>(height);
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    PutLittleEndian(out, 54 + imageSize, 4);
    PutLittleEndian(out, 0, 4);
    PutLittleEndian(out, 54, 4);
    PutLittleEndian(out, 40, 4);
    PutLittleEndian(out, static_cast<uint32_t>(width), 4);
    PutLittleEndian(out, static_cast<uint32_t>(height), 4);
    PutLittleEndian(out, 1, 2);
    PutLittleEndian(out, 24, 2);
    PutLittleEndian(out, 0, 4);
    PutLittleEndian(out, imageSize, 4);
    for (int i = 0; i < 4; ++i) PutLittleEndian(out, 0, 4);
    for (int y = height - 1; y >= 0; --y) {
        const size_t rowStart = out.size();
        for (int x = 0; x < width; ++x) {
            const Colour c = pixel(x, y);
            out.push_back(static_cast<uint8_t>(BlueOf(c)));
            out.push_back(static_cast<uint8_t>(GreenOf(c)));
            out.push_back(static_cast<uint8_t>(RedOf(c)));
        }
        while (out.size() - rowStart < stride) out.push_back(0);
    }
    return out;
}

inline void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file.good()) << "could not write fixture " << path;
}

inline void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

inline std::string ReadAll(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A picture whose every pixel differs from its neighbours, so a swapped axis, a mirrored
// row order or an off-by-one shows up in any comparison.
inline Colour PatternPixel(int x, int y) {
    return MakeColour(static_cast<uint32_t>(x * 7 + y * 3) & 0xFF,
                      static_cast<uint32_t>(x * 2 + y * 11) & 0xFF,
                      static_cast<uint32_t>(x * 13 + y * 5 + 40) & 0xFF);
}

// A named pipe that catches what a writer puts into it, without a reader thread: the pipe is
// held open for reading and writing (which never blocks), so a writer's open succeeds at once,
// and whatever fits in the pipe's buffer can be drained afterwards.
class PipeCatcher {
  public:
    explicit PipeCatcher(const fs::path& path) {
        if (::mkfifo(path.c_str(), 0600) == 0) fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
    }
    ~PipeCatcher() {
        if (fd_ >= 0) ::close(fd_);
    }
    PipeCatcher(const PipeCatcher&) = delete;
    PipeCatcher& operator=(const PipeCatcher&) = delete;

    bool ok() const { return fd_ >= 0; }
    std::string Drain() {
        std::string got;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }

  private:
    int fd_ = -1;
};

// A fresh folder per test, removed afterwards.
class TempFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Parameterised suites are named "Prefix/Suite"; the slash must not become a folder.
        std::string suite = info->test_suite_name();
        std::replace(suite.begin(), suite.end(), '/', '_');
        dir_ =
            fs::temp_directory_path() / ("glyphcast-" + suite + "-" + std::to_string(::getpid()) +
                                         "-" + std::to_string(counter_++));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    fs::path Path(const std::string& name) const { return dir_ / name; }

    fs::path WriteBmp(const std::string& name, int width, int height, const PixelAt& pixel) {
        const fs::path path = Path(name);
        WriteBytes(path, MakeBmp24(width, height, pixel));
        return path;
    }

    // Names in the folder, to show that a failed run left no temporary file behind.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
    static inline int counter_ = 0;
};

}  // namespace glyphcast::convert_testing
