#include "image/band_decode.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <system_error>
#include <thread>

#include "base/processors.h"
#include "image/area_resample.h"
#include "image/transparency.h"

namespace glyphcast {

namespace {

// Below this a second thread costs about what it saves.
constexpr uint64_t kMinBandPixels = uint64_t{1} << 21;

// The share of the rows the upper band takes. The lower band's decoder must first read the
// upper band's data without decoding its pixels, about a third of the work of decoding them;
// 3/5 of the rows then gives both threads about the same work.
constexpr int kUpperShareNumerator = 3;
constexpr int kUpperShareDenominator = 5;

std::atomic<uint64_t> g_fast_path_decodes{0};

// Decodes rows [begin, end) into `resampler` through `sink` and finishes the band; whether
// the band was clean. Nothing escapes: an exception counts as damage.
bool DecodeBandInto(ImageDecoder& decoder, RowSink& sink, AreaRowResampler& resampler, int begin,
                    int end) noexcept {
    try {
        const bool clean = decoder.DecodeBand(sink, begin, end);
        resampler.Finish();
        return clean;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

bool DecodeInTwoBands(ImageDecoder& upper, OpenedDecoder& lower, const Raster& target) {
    const auto width = static_cast<int>(upper.Width());
    const auto height = static_cast<int>(upper.Height());
    const int split =
        static_cast<int>(int64_t{height} * kUpperShareNumerator / kUpperShareDenominator);
    AreaRowResampler upper_rows(width, height, RowOrder::kTopDown, target, RowBand{0, split});
    AreaRowResampler lower_rows(width, height, RowOrder::kTopDown, target, RowBand{split, height});
    SettlingSink upper_sink(upper.Alpha(), width, upper_rows);
    SettlingSink lower_sink(lower.decoder->Alpha(), width, lower_rows);

    bool upper_clean = false;
    bool lower_clean = false;
    try {
        // Joined when this block ends, however it ends.
        const std::jthread worker([&] {
            lower_clean = DecodeBandInto(*lower.decoder, lower_sink, lower_rows, split, height);
        });
        upper_clean = DecodeBandInto(upper, upper_sink, upper_rows, 0, split);
    } catch (const std::system_error&) {
        return false;  // no second thread to be had
    }
    if (lower.stream && lower.stream->Error() != 0) return false;
    return upper_clean && lower_clean && FinishBands(upper_rows, lower_rows);
}

bool WorthTwoThreads(int64_t width, int64_t height) {
    return width > 0 && height > 0 &&
           static_cast<uint64_t>(width) * static_cast<uint64_t>(height) >= kMinBandPixels &&
           UsableProcessors() >= 2;
}

uint64_t FastPathDecodes() {
    return g_fast_path_decodes.load();
}

void CountFastPathDecode() {
    ++g_fast_path_decodes;
}

}  // namespace glyphcast
