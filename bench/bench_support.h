#pragma once

// What several benchmarks share: clocks, a run host that answers the window's defaults, the
// photo-like pictures they convert, and the bytes a PNG's image data holds.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "app/slots.h"
#include "convert/run_host.h"

namespace glyphcast::bench {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d);
double SecondsSince(Clock::time_point start);
// The middle value (the upper one of an even count).
double Median(std::vector<double> values);

// The window's default settings, answered without looking at any control; status, progress
// and polls do nothing.
class QuietRunHost : public RunHost {
  public:
    explicit QuietRunHost(int32_t dpi = 96) : dpi_(dpi) {}
    int32_t FontSize() override { return 9; }
    std::string FontSizeText() override { return "9"; }
    int32_t PitchX() override { return 9; }
    int32_t PitchY() override { return 9; }
    std::string FixedChar() override { return "W"; }
    int32_t ScreenDpi() override { return dpi_; }
    void Status(const std::string&) override {}
    void ProgressRange(int32_t) override {}
    void Progress(int32_t) override {}
    void Poll() override {}

  private:
    int32_t dpi_;
};

// A seeded photo-like picture: smooth shapes of light and colour with fine grain. Separable
// sine tables keep tens of millions of pixels cheap to make; rows come top first.
class Photo {
  public:
    Photo(int width, int height);
    // The next row's red, green, blue bytes.
    void Row(int y, std::vector<uint8_t>& rgb);

  private:
    std::vector<double> wx_, wy_;
    int width_;
    uint32_t seed_ = 20240601;
};

// A Photo of width x height written as a JPEG at quality 90.
bool WritePhotoJpeg(const std::string& path, int width, int height);

// Exactly the bytes a PNG's image data holds for the picture with filter type 0 on every row:
// a zero, then red, green, blue per pixel.
std::vector<uint8_t> PngImageData(const Raster& picture);

}  // namespace glyphcast::bench
