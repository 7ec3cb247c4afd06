/*
 * Gives image tests a scratch folder, whole-file reads and writes, a builder for crafted bytes,
 * and pixel copies to compare. A test typically builds bytes, loads them from memory or through a
 * file in a TempDir, and turns the result into Pixels, which own their colours and so outlive the
 * raster they came from. WriteFile and ReadFile report no errors: a failure shows only as missing
 * bytes.
 */
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/outcome.h"
#include "image/colour.h"
#include "image/picture.h"
#include "image/picture_load.h"
#include "image/raster.h"

namespace glyphcast::testing {

namespace fs = std::filesystem;

// A folder of its own for each test process, removed when the test ends.
class TempDir {
  public:
    TempDir() {
        // Null when no test is running, hence the "none" below.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("glyphcast-image-") + std::to_string(::getpid()) + "-" +
                           (info ? info->name() : "none");
        // Parameterised tests have names such as "Loads/3", and the slash would otherwise make a
        // nested folder.
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        path_ = fs::temp_directory_path() / name;
        // Clears what an earlier process with the same id left. Two TempDirs in one test share
        // this path, so the second would empty the first.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() {
        // The error_code overload does not throw on a failed removal; an exception leaving a
        // destructor would end the process.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

  private:
    fs::path path_;
};

inline void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Little-endian byte building for crafted headers.
struct ByteWriter {
    std::vector<uint8_t> bytes;
    ByteWriter& U8(uint32_t v) {
        bytes.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    // Low byte first: U16(0x1234) appends 34 12. Bits above the sixteenth are dropped by the cast
    // in U8.
    ByteWriter& U16(uint32_t v) { return U8(v & 0xFF).U8(v >> 8); }
    ByteWriter& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
    ByteWriter& Append(const std::vector<uint8_t>& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    ByteWriter& Zeros(size_t n) {
        bytes.insert(bytes.end(), n, 0);
        return *this;
    }
};

// A copy of a picture's pixels, for comparisons.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<Colour> pixels;
    Colour At(int x, int y) const {
        // Row by row without a bounds check: x equal to width reads the next row's first pixel.
        return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
};

// The pixels of a raster; none for an empty one.
inline Pixels PixelsOf(const Raster& r) {
    Pixels p{r.width, r.height, {}};
    if (r.pixels != nullptr) {
        // Takes the rows as contiguous, with no padding between them.
        p.pixels.assign(r.pixels,
                        r.pixels + static_cast<size_t>(r.width) * static_cast<size_t>(r.height));
    }
    return p;
}

// The pixels of a load's picture; none for a failed load.
inline Pixels PixelsOf(const Result<glyphcast::Picture>& loaded) {
    return PixelsOf(loaded->View());
}

inline Result<glyphcast::Picture> LoadBytes(const std::vector<uint8_t>& bytes) {
    return LoadPictureFromMemory(bytes.data(), bytes.size());
}

inline std::string ColourText(Colour c) {
    char text[16];
    // Pads to six digits, so 255 gives 0000FF.
    std::snprintf(text, sizeof text, "%06X", c);
    return text;
}

}  // namespace glyphcast::testing
