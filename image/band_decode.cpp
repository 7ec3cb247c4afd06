#include "image/band_decode.h"

#include <atomic>
#include <cstdint>
#include <exception>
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

}  // namespace

BandResult DecodeInTwoBands(ImageDecoder& first, const DecoderOpener& open, const Raster& target) {
    BandResult result;
    const auto width = static_cast<int>(first.Width());
    const auto height = static_cast<int>(first.Height());
    if (!open || !first.DecodesBands() || !WorthTwoThreads(width, height)) {
        return result;
    }
    OpenedDecoder second = open(1);
    if (!second.decoder || !second.decoder->DecodesBands() || second.decoder->Width() != width ||
        second.decoder->Height() != height) {
        return result;
    }
    const int split =
        static_cast<int>(int64_t{height} * kUpperShareNumerator / kUpperShareDenominator);
    AreaRowResampler upper(width, height, RowOrder::kTopDown, target, RowBand{0, split});
    AreaRowResampler lower(width, height, RowOrder::kTopDown, target, RowBand{split, height});
    SettlingSink upper_sink(first.Alpha(), width, upper);
    SettlingSink lower_sink(second.decoder->Alpha(), width, lower);

    bool lower_clean = false;
    std::thread worker;
    try {
        worker = std::thread([&] {
            try {
                lower_clean = second.decoder->DecodeBand(lower_sink, split, height);
                lower.Finish();
            } catch (const std::exception&) {
                lower_clean = false;
            }
        });
    } catch (const std::exception&) {
        return result;  // no second thread to be had: nothing was decoded
    }
    result.first_used = true;
    bool upper_clean = false;
    try {
        upper_clean = first.DecodeBand(upper_sink, 0, split);
        upper.Finish();
    } catch (const std::exception&) {
        upper_clean = false;
    }
    worker.join();
    if (second.stream && second.stream->Error() != 0) lower_clean = false;
    result.done = upper_clean && lower_clean && FinishBands(upper, lower);
    if (result.done) CountFastPathDecode();
    return result;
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
