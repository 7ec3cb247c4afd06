#pragma once

#include <memory>

#include "base/outcome.h"
#include "image/decoder.h"
#include "image/picture_load.h"

namespace glyphcast {

// A file's decoder after a successful probe, with the depth its picture is recorded at.
struct ProbedFile {
    std::unique_ptr<ImageDecoder> decoder;
    int depth = 0;
    DecoderOpener open;  // another decoder probed on the same file, where one can be had
};

// Decodes a probed picture, as stored (not yet turned), straight into its area rescale onto
// target, so that the whole picture is never held where the decoder hands out rows. The
// result equals the whole picture decoded and then rescaled, bit for bit, except that
// RescaleFidelity::kApproximate lets a decoder reduce the picture itself first (and
// kApproximateGrey also hand out its brightness alone, as grey pixels). The probed
// decoder is used up (probed.decoder may be empty afterwards). The damage the decoding met
// goes to `damage` (the ways that hold for clean files only finish on clean files alone).
Outcome DecodeRescaled(ProbedFile& probed, RescaleFidelity fidelity, const Raster& target,
                       LoadDamage& damage);

}  // namespace glyphcast
