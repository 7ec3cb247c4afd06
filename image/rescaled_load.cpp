#include "image/rescaled_load.h"

#include <optional>
#include <utility>

#include "image/area_resample.h"
#include "image/band_decode.h"
#include "image/byte_stream.h"
#include "image/transparency.h"

namespace glyphcast {

namespace {

// The decoders of one file, each used once: the probed decoder first, then fresh ones probed
// on the same file.
class Decoders {
  public:
    explicit Decoders(ProbedFile& probed) : probed_(probed) {}

    // The probed decoder while nothing has taken it, to ask what it offers.
    ImageDecoder* Untouched() const { return probed_.decoder.get(); }
    // The next decoder to decode with: the probed one, else a fresh one (null when the file
    // no longer probes alike).
    OpenedDecoder Take() {
        if (probed_.decoder) return OpenedDecoder{nullptr, std::move(probed_.decoder)};
        return Open(DecodeRequest{});
    }
    // Lets go of the probed decoder when a fresh one can be had instead, before another is
    // opened: a progressive JPEG's probe already holds all its coefficients, and one decode
    // holds one set of them at a time.
    void ReleaseProbed() {
        if (probed_.open) probed_.decoder.reset();
    }
    // A fresh decoder prepared as `request` asks.
    OpenedDecoder Open(DecodeRequest request) const {
        return probed_.open ? probed_.open(request) : OpenedDecoder{};
    }

    LoadDamage damage;  // what the decoder that finished the load met

  private:
    ProbedFile& probed_;
};

// Feeds the rows `decode` hands out, settled as the whole-picture load settles them, into an
// area rescale of the decoder's picture onto target, and finishes it when `decode` succeeds.
// `decode` is one of the decoder's ways of handing out rows; its result is returned.
template <typename Decode>
auto RescaleRows(ImageDecoder& decoder, const Raster& target, Decode decode) {
    const auto width = static_cast<int>(decoder.Width());
    AreaRowResampler resampler(width, static_cast<int>(decoder.Height()), decoder.StreamOrder(),
                               target);
    if (decoder.HandsOutGrey() && decoder.Alpha() == AlphaForm::kNone) resampler.TakeGreyRows();
    SettlingSink settling(decoder.Alpha(), width, resampler);
    auto result = decode(settling);
    if (result) resampler.Finish();
    return result;
}

// The ordinary row-by-row decode into the rescale, which takes any file, damaged or not. A
// read that failed part way is reported, not taken for the end of the file.
// The damage the decoder met goes to `damage`.
Outcome RescaleOrdinaryRows(OpenedDecoder opened, const Raster& target, LoadDamage& damage) {
    if (!opened.decoder) return Outcome::Failure("the file changed while it was read");
    ImageDecoder& decoder = *opened.decoder;
    Outcome decoded = RescaleRows(decoder, target,
                                  [&decoder](RowSink& sink) { return decoder.DecodeRows(sink); });
    damage = decoder.Damage();
    if (decoded && opened.stream && opened.stream->Error() != 0) {
        return Outcome::Failure(FileErrorReason(opened.stream->Error()));
    }
    return decoded;
}

// The eighth decode may come out a little short of the wanted size, down to this share of each
// side, and is then enlarged: at an eighth libjpeg keeps only each block's mean and skips the
// inverse transform, and far fewer pixels reach the rescale, while an enlargement by at most
// 5/4 loses little of what the wanted size can show. Halves and quarters must reach it.
constexpr int kEighthShortNumerator = 4;
constexpr int kEighthShortDenominator = 5;

// The largest reduction a decoder may apply that still leaves at least the wanted size, or,
// for an eighth, nearly that.
int ReductionFor(PictureSize own, PictureSize wanted) {
    const auto reaches = [&](int denominator, int64_t numerator, int64_t share) {
        return int64_t{(own.width + denominator - 1) / denominator} * share >=
                   int64_t{wanted.width} * numerator &&
               int64_t{(own.height + denominator - 1) / denominator} * share >=
                   int64_t{wanted.height} * numerator;
    };
    if (reaches(8, kEighthShortNumerator, kEighthShortDenominator)) return 8;
    for (const int denominator : {4, 2}) {
        if (reaches(denominator, 1, 1)) return denominator;
    }
    return 1;
}

// A way of decoding a file into its rescale onto target. It either finishes the load (its
// outcome), or leaves it to the next way (nullopt) with nothing of its work counting: the
// next way rewrites every target pixel, and a decoder it took is not given out again.
using Strategy = std::optional<Outcome> (*)(Decoders&, RescaleFidelity, const Raster&);

// The picture reduced by the decoder itself (a JPEG at 1/2, 1/4 or 1/8), then rescaled: close
// to the exact result, for readers that asked for no more. Its outcome is final.
std::optional<Outcome> DecodeReduced(Decoders& decoders, RescaleFidelity fidelity,
                                     const Raster& target) {
    const ImageDecoder* probed = decoders.Untouched();
    if (fidelity == RescaleFidelity::kExact || probed == nullptr) return std::nullopt;
    const PictureSize own{static_cast<int>(probed->Width()), static_cast<int>(probed->Height())};
    const int reduction = ReductionFor(own, PictureSize{target.width, target.height});
    if (reduction == 1) return std::nullopt;
    decoders.ReleaseProbed();
    OpenedDecoder reduced =
        decoders.Open(DecodeRequest{reduction, fidelity == RescaleFidelity::kApproximateGrey});
    if (!reduced.decoder) return std::nullopt;
    const int64_t width = reduced.decoder->Width();
    const int64_t height = reduced.decoder->Height();
    if (width < 1 || height < 1 || width > own.width || height > own.height) return std::nullopt;
    return RescaleOrdinaryRows(std::move(reduced), target, decoders.damage);
}

// The upper and lower part of a large picture on two threads, by the probed decoder and a
// second one; only for clean files.
std::optional<Outcome> DecodeTwoBands(Decoders& decoders, RescaleFidelity, const Raster& target) {
    const ImageDecoder* probed = decoders.Untouched();
    if (probed == nullptr || !probed->DecodesBands() ||
        !WorthTwoThreads(probed->Width(), probed->Height())) {
        return std::nullopt;
    }
    OpenedDecoder lower = decoders.Open(DecodeRequest{});
    if (!lower.decoder || !lower.decoder->DecodesBands() ||
        lower.decoder->Width() != probed->Width() || lower.decoder->Height() != probed->Height()) {
        return std::nullopt;
    }
    OpenedDecoder upper = decoders.Take();
    if (!DecodeInTwoBands(*upper.decoder, lower, target)) return std::nullopt;
    return Outcome::Success();
}

// The decoder's own fast way through the rows (the PNG row pipeline); only for clean files.
std::optional<Outcome> DecodeFastRows(Decoders& decoders, RescaleFidelity, const Raster& target) {
    const ImageDecoder* probed = decoders.Untouched();
    if (probed == nullptr || !probed->DecodesRowsFast()) return std::nullopt;
    OpenedDecoder taken = decoders.Take();
    ImageDecoder& decoder = *taken.decoder;
    if (!RescaleRows(decoder, target,
                     [&decoder](RowSink& sink) { return decoder.DecodeRowsFast(sink); })) {
        return std::nullopt;
    }
    return Outcome::Success();
}

struct RescaleStrategy {
    Strategy run;
    bool clean_files_only;  // counted by FastPathDecodes when it finishes
};

// The ways tried, in order, before the ordinary row-by-row decode.
constexpr RescaleStrategy kStrategies[] = {
    {DecodeReduced, false},
    {DecodeTwoBands, true},
    {DecodeFastRows, true},
};

}  // namespace

Outcome DecodeRescaled(ProbedFile& probed, RescaleFidelity fidelity, const Raster& target,
                       LoadDamage& damage) {
    Decoders decoders(probed);
    for (const RescaleStrategy& strategy : kStrategies) {
        if (std::optional<Outcome> finished = strategy.run(decoders, fidelity, target)) {
            if (*finished && strategy.clean_files_only) CountFastPathDecode();
            damage = decoders.damage;
            return *finished;
        }
    }
    // The fallback for every file and every way that gave up: row by row, by the probed
    // decoder if no way took it, else by a fresh one.
    return RescaleOrdinaryRows(decoders.Take(), target, damage);
}

}  // namespace glyphcast
