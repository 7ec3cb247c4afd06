/*
 * Supplies the arithmetic of the likeness measure: the sRGB curve both ways, a Gaussian blur and
 * the mean SSIM built on that blur. Planes lie row by row, pixel (x, y) at y * width + x, and the
 * functions share no state. Ssim gets its local means, variances and covariance by blurring the
 * planes and their products, so a change to the kernel shifts every score.
 */
#include "bench/likeness_measure.h"

#include <algorithm>
#include <cmath>

namespace glyphcast::bench {

double ToLinear(double srgb) {
    return srgb <= 0.04045 ? srgb / 12.92 : std::pow((srgb + 0.055) / 1.055, 2.4);
}
double ToSrgb(double linear) {
    // Sums of blurred light can step just outside 0..1 by rounding; the clamp keeps the result in
    // 0..1 as well.
    linear = std::clamp(linear, 0.0, 1.0);
    return linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

std::vector<double> GaussianKernel(double sigma) {
    // Sigma 1.5 gives radius 5 and 11 weights; sigma 4 gives radius 12 and 25 weights.
    const int radius = static_cast<int>(std::ceil(3 * sigma));
    std::vector<double> kernel(static_cast<size_t>(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        kernel[static_cast<size_t>(i + radius)] = std::exp(-0.5 * i * i / (sigma * sigma));
        sum += kernel[static_cast<size_t>(i + radius)];
    }
    // Dividing by the sum makes up for the cut-off tails, so a flat plane stays flat under Blur.
    for (double& k : kernel) k /= sum;
    return kernel;
}

Plane Blur(const Plane& in, int width, int height, double sigma) {
    const std::vector<double> kernel = GaussianKernel(sigma);
    const auto radius = static_cast<int>(kernel.size() / 2);
    Plane mid(in.size());
    Plane out(in.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double v = 0;
            for (int i = -radius; i <= radius; ++i) {
                const int xx = std::clamp(x + i, 0, width - 1);
                v += kernel[static_cast<size_t>(i + radius)] *
                     in[static_cast<size_t>(y) * width + xx];
            }
            mid[static_cast<size_t>(y) * width + x] = v;
        }
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double v = 0;
            for (int i = -radius; i <= radius; ++i) {
                const int yy = std::clamp(y + i, 0, height - 1);
                v += kernel[static_cast<size_t>(i + radius)] *
                     mid[static_cast<size_t>(yy) * width + x];
            }
            out[static_cast<size_t>(y) * width + x] = v;
        }
    }
    return out;
}

// Mean SSIM of two planes whose values span `range`.
double Ssim(const Plane& a, const Plane& b, int width, int height, double range) {
    // For a range of 255 these are 6.5025 and 58.5225. They keep the divisor above zero where both
    // planes are flat or black.
    const double c1 = (0.01 * range) * (0.01 * range);
    const double c2 = (0.03 * range) * (0.03 * range);
    Plane aa(a.size()), bb(a.size()), ab(a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        aa[i] = a[i] * a[i];
        bb[i] = b[i] * b[i];
        ab[i] = a[i] * b[i];
    }
    const Plane ma = Blur(a, width, height, 1.5);
    const Plane mb = Blur(b, width, height, 1.5);
    const Plane maa = Blur(aa, width, height, 1.5);
    const Plane mbb = Blur(bb, width, height, 1.5);
    const Plane mab = Blur(ab, width, height, 1.5);
    double total = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // Mean of the squares less square of the mean: 1 and 3 at equal weight give 5 - 4 = 1.
        const double va = maa[i] - ma[i] * ma[i];
        const double vb = mbb[i] - mb[i] * mb[i];
        const double cov = mab[i] - ma[i] * mb[i];
        total += ((2 * ma[i] * mb[i] + c1) * (2 * cov + c2)) /
                 ((ma[i] * ma[i] + mb[i] * mb[i] + c1) * (va + vb + c2));
    }
    return total / static_cast<double>(a.size());
}

}  // namespace glyphcast::bench
