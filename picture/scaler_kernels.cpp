/*
 * Holds the portable versions of the scaler's two sums and the tables from which one version of
 * each is picked at run time. The kernels keep no state between calls, so several threads may run
 * them at once, each with its own output.
 */
#include "picture/scaler_kernels.h"

#include <algorithm>

namespace ruvelo {
namespace {

using enum InstructionSet;

// Order matters: the pick takes the last entry the processor can run, so a faster variant goes
// below slower ones.
constexpr KernelVariant<FilterAcrossKernel> kFilterAcrossKernels[] = {
    {"scalar", Portable, &FastFilterAcrossScalar},
#if defined(__x86_64__)
    {"ssse3", Ssse3, &FastFilterAcrossSsse3},
    {"avx2", Avx2, &FastFilterAcrossAvx2},
#endif
};

constexpr KernelVariant<FilterDownKernel> kFilterDownKernels[] = {
    {"scalar", Portable, &FastFilterDownScalar},
#if defined(__x86_64__)
    {"sse2", Sse2, &FastFilterDownSse2},
    {"avx2", Avx2, &FastFilterDownAvx2},
#endif
};

// kTaps is the axis's tap count, or 0 for any: a fixed count lets the compiler unroll the sums.
template <int kTaps>
void FilterAcross(const std::uint8_t* row, const FilterAxis& axis, std::int16_t* out) {
    const int taps = kTaps > 0 ? kTaps : axis.taps;
    const std::int16_t* weights = axis.weights.data();
    for (const int first : axis.first) {
        const std::uint8_t* in = row + 3 * std::size_t(first);
        // Starting at half a unit makes the shift round to nearest: weights summing to 16384 over
        // value 255 give (4177920 + 128) >> 8 = 16320, which is 255 x 64.
        std::int32_t sum[3] = {1 << (kHorizontalShift - 1), 1 << (kHorizontalShift - 1), 1 << (kHorizontalShift - 1)};
        for (int k = 0; k < taps; ++k) {
            for (int c = 0; c < 3; ++c) sum[c] += weights[k] * in[3 * k + c];
        }
        // Negative sums stay negative here; only the vertical pass clamps to 0..255.
        for (int c = 0; c < 3; ++c) out[c] = std::int16_t(std::clamp(sum[c] >> kHorizontalShift, -32768, 32767));
        weights += taps;
        out += 3;
    }
}

}  // namespace

// The row's size goes unused, since exactly `taps` pixels are read per window.
void FastFilterAcrossScalar(const std::uint8_t* row, std::size_t, const FilterAxis& axis, std::int16_t* out) {
    // Reductions by up to 7/6, which a JPEG's own reduction leaves, have 7 or 8 taps.
    switch (axis.taps) {
    case 7: FilterAcross<7>(row, axis, out); break;
    case 8: FilterAcross<8>(row, axis, out); break;
    default: FilterAcross<0>(row, axis, out); break;
    }
}

void FastFilterDownScalar(const std::int16_t* const* rows, const std::int16_t* weights, int taps, std::size_t values,
                          std::uint8_t* out) {
    FilterDownValues(rows, weights, taps, 0, values, out);
}

std::span<const KernelVariant<FilterAcrossKernel>> FilterAcrossVariants() { return kFilterAcrossKernels; }
std::span<const KernelVariant<FilterDownKernel>> FilterDownVariants() { return kFilterDownKernels; }

// Each sum is chosen separately: with SSSE3 but not AVX2, "ssse3" is paired with "sse2".
ScalerKernels FastestScalerKernels() {
    return {FastestVariant(FilterAcrossVariants()), FastestVariant(FilterDownVariants())};
}

}  // namespace ruvelo
