#pragma once

#include "image/slots.h"

namespace glyphcast {

// Rescales the whole of source onto the whole of target by area averaging: every target
// pixel is the mean of the source area it covers, pixels cut by its edges weighted by the
// part covered. Channels are averaged separately; the fourth byte of every result is zero.
// Both rasters must hold at least one pixel.
void AreaResample(const Raster& source, const Raster& target);

}  // namespace glyphcast
