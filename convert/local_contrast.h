#pragma once

#include <cstdint>
#include <vector>

namespace glyphcast {

// Raises the local contrast of a plane of ink (0 .. 1, width x height, row after row): each
// value moves away from the mean of its neighbourhood (a blur of deviation sigmaX, sigmaY
// samples) by gain times its distance from it, and is clipped to 0 .. 1. A flat plane is left
// as it is.
void RaiseLocalContrast(std::vector<float>& ink, int32_t width, int32_t height, double sigmaX,
                        double sigmaY, float gain);

}  // namespace glyphcast
