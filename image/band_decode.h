#pragma once

#include <cstdint>
#include <functional>

#include "image/decoder.h"
#include "image/picture_load.h"

namespace glyphcast {

// Decodes a large picture in two bands at once, on two cores, each into its own rescale onto
// `target`: the upper band by `upper` on this thread, the lower band by `lower` (a second
// decoder probed on the same file, of the same size) on another. The lower decoder has to read
// past the upper band's data, so the upper band is the larger one. Both decoders must offer
// bands (DecodesBands). True when both bands were decoded cleanly: the target then holds
// exactly what one decoder rescaling the whole picture gives. False when either band met
// anything unusual, or no second thread could be had: the target may then hold part of the
// result, and both decoders are spent.
bool DecodeInTwoBands(ImageDecoder& upper, OpenedDecoder& lower, const Raster& target);

// Whether a picture of this size is worth a second thread: large enough to pay for it, on a
// machine with more than one processor to run it.
bool WorthTwoThreads(int64_t width, int64_t height);

// How many pictures this process has decoded by a path that holds for clean files only (in
// two bands, on two threads, band by band) and not fallen back from, for tests and
// benchmarks that must know which path was taken.
uint64_t FastPathDecodes();
void CountFastPathDecode();

}  // namespace glyphcast
