/*
 * Measures how far decoded planes lie from their originals. Each plane is reduced to a squared
 * error and a sample count, and both the plane's figure and the joint one are computed from these
 * sums.
 */
#include "decoder/plane_psnr.h"

#include <cassert>
#include <cmath>
#include <limits>

namespace ruvelo {
namespace {

struct ErrorSum {
    double squared = 0.0;
    double samples = 0.0;
};

// Both planes must have the same size, since one index runs through both.
ErrorSum SumSquaredError(const std::vector<std::uint8_t>& decoded, std::span<const std::uint8_t> original) {
    assert(decoded.size() == original.size());
    ErrorSum sum;
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const double difference = double(decoded[i]) - double(original[i]);
        sum.squared += difference * difference;
    }
    sum.samples = double(decoded.size());
    return sum;
}

double Psnr(const ErrorSum& sum) {
    // Identical planes would divide by zero below; an empty plane ends here too.
    if (sum.squared == 0.0) return std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(255.0 * 255.0 * sum.samples / sum.squared);
}

}  // namespace

PlanePsnr ComparePlanes(const DecodedPlanes& decoded, std::span<const std::uint8_t> y, std::span<const std::uint8_t> cb,
                        std::span<const std::uint8_t> cr) {
    const ErrorSum ySum = SumSquaredError(decoded.y, y);
    const ErrorSum cbSum = SumSquaredError(decoded.cb, cb);
    const ErrorSum crSum = SumSquaredError(decoded.cr, cr);
    // Sums are pooled, not decibels averaged, so each plane weighs in by its sample count.
    const ErrorSum all{ySum.squared + cbSum.squared + crSum.squared, ySum.samples + cbSum.samples + crSum.samples};
    return {Psnr(ySum), Psnr(cbSum), Psnr(crSum), Psnr(all)};
}

}  // namespace ruvelo
