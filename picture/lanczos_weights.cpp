#include "picture/lanczos_weights.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <numeric>

namespace ruvelo {
namespace {

constexpr double kPi = 3.14159265358979323846;

// sin(t) for 0 <= t <= pi by its Taylor series on [0, pi/2], whose first
// omitted term is below 4e-14 there: the math library's sine may differ by
// an ulp between builds, this one cannot.
double Sine(double t) {
    if (t > kPi / 2) t = kPi - t;
    const double t2 = t * t;
    double sum = 1.0 / 355687428096000.0;  // 1 / 17!
    constexpr double kInverseFactorials[] = {-1.0 / 1307674368000.0, 1.0 / 6227020800.0, -1.0 / 39916800.0,
                                             1.0 / 362880.0,         -1.0 / 5040.0,      1.0 / 120.0,
                                             -1.0 / 6.0,             1.0};
    for (double coefficient : kInverseFactorials) sum = sum * t2 + coefficient;
    return sum * t;
}

// sinc(x) sinc(x / 3) for |x| < 3, else 0. With t = pi |x| / 3:
// sin(pi x) = sin(3t) = sin(t) (3 - 4 sin^2 t), so one sine serves both.
double Lanczos3(double x) {
    const double u = std::fabs(x);
    if (u >= 3) return 0;
    if (u == 0) return 1;
    const double t = kPi * u / 3;
    const double s = Sine(t);
    const double s2 = s * s;
    return s2 * (3 - 4 * s2) / (3 * t * t);
}

// floor(numerator / denominator) for a positive denominator.
std::int64_t FloorDivide(std::int64_t numerator, std::int64_t denominator) {
    const std::int64_t quotient = numerator / denominator;
    return quotient * denominator > numerator ? quotient - 1 : quotient;
}

}  // namespace

FilterAxis LanczosAxis(int source, int destination) {
    assert(source >= 1 && destination >= 1);
    const std::int64_t src = source;
    const std::int64_t dst = destination;
    // The filter's unit is a source pixel, or a destination pixel when reducing: span / dst source pixels.
    const std::int64_t span = std::max(src, dst);
    FilterAxis axis;
    // Source pixels whose centres lie within 3 * span / dst of a destination
    // centre: at most 6 * span / dst + 1 of them.
    axis.taps = int(std::min<std::int64_t>(src, (6 * span + dst - 1) / dst + 1));
    axis.first.resize(std::size_t(destination));
    axis.weights.resize(std::size_t(destination) * std::size_t(axis.taps));
    std::vector<double> real(std::size_t(axis.taps));
    for (std::int64_t d = 0; d < dst; ++d) {
        // Source pixel j lies at x = ((2j + 1) dst - (2d + 1) src) / (2 span)
        // filter units from destination d: an exact integer over an exact
        // integer (both below 2^40), divided once. The window starts at the
        // first j with x > -3, kept inside the picture.
        const std::int64_t centre = (2 * d + 1) * src;
        std::int64_t first = FloorDivide(centre - 6 * span - dst, 2 * dst) + 1;
        first = std::clamp<std::int64_t>(first, 0, src - axis.taps);
        axis.first[std::size_t(d)] = int(first);
        double sum = 0;
        for (int k = 0; k < axis.taps; ++k) {
            const std::int64_t j = first + k;
            real[std::size_t(k)] = Lanczos3(double((2 * j + 1) * dst - centre) / double(2 * span));
            sum += real[std::size_t(k)];
        }
        std::int16_t* weights = axis.weights.data() + std::size_t(d) * std::size_t(axis.taps);
        int total = 0;
        int largest = 0;
        for (int k = 0; k < axis.taps; ++k) {
            // The main lobe always holds the nearest source pixel, so the sum is well above zero.
            const double scaled = real[std::size_t(k)] / sum * double(1 << kLanczosWeightBits);
            weights[k] = std::int16_t(std::floor(scaled + 0.5));
            total += weights[k];
            if (weights[k] > weights[largest]) largest = k;
        }
        // What rounding lost or added goes to the largest weight, so the sum is exact.
        weights[largest] = std::int16_t(weights[largest] + (1 << kLanczosWeightBits) - total);
        // The filter's integer sums rely on this: the lobes come to about 1.2 x 2^14.
        assert(std::accumulate(weights, weights + axis.taps, 0, [](int a, int w) { return a + std::abs(w); }) <
               1 << 15);
    }
    return axis;
}

}  // namespace ruvelo
