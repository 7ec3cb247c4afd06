#pragma once

// The pieces both likeness measures share: sRGB transfer, a separable Gaussian blur and mean
// SSIM (11 x 11 Gaussian window of sigma 1.5) over planes of doubles.

#include <vector>

namespace glyphcast::bench {

using Plane = std::vector<double>;

double ToLinear(double srgb);
double ToSrgb(double linear);

// The Gaussian kernel Blur uses: radius ceil(3 sigma), weights summing to one.
std::vector<double> GaussianKernel(double sigma);

// Separable Gaussian with edges clamped.
Plane Blur(const Plane& in, int width, int height, double sigma);

// Mean SSIM of two planes whose values span `range` (255 for 8-bit grey).
double Ssim(const Plane& a, const Plane& b, int width, int height, double range);

}  // namespace glyphcast::bench
