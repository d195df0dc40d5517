// Scaler kernels: the Lanczos filter's two integer sums, a portable version of each and SIMD ones beside it, chosen once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "encoder/encoder_kernels.h"
#include "picture/lanczos_weights.h"

namespace ruvelo {

// Horizontal sums carry the weights' 14 bits; the rows filtered across keep
// 6 of them, the vertical sums the other 8 and the vertical weights' 14.
inline constexpr int kRingFractionBits = 6;
inline constexpr int kHorizontalShift = kLanczosWeightBits - kRingFractionBits;
inline constexpr int kVerticalShift = kLanczosWeightBits + kRingFractionBits;

// One source row of `rowBytes` bytes (3 a pixel) filtered across `axis`
// into `out`, 3 values a destination pixel: for each channel
// clamp((2^7 + sum of weight x value) >> 8) to the int16 range. |sum| <=
// 255 x (the sum of |weights|, below 2^15), so the shifted sum is within
// 32640 and the clamp only states the range.
using FilterAcrossKernel = void (*)(const std::uint8_t* row, std::size_t rowBytes, const FilterAxis& axis,
                                    std::int16_t* out);

// One output row of `values` bytes from `taps` rows filtered across:
// clamp((2^19 + sum over k of weights[k] x rows[k][i]) >> 20, 0, 255), 20
// being kVerticalShift. |sum| < 2^19 + 2^15 x (the sum of
// |weights|, below 2^15) < 2^31, in any order of adding, so every order
// gives the same bytes.
using FilterDownKernel = void (*)(const std::int16_t* const* rows, const std::int16_t* weights, int taps,
                                  std::size_t values, std::uint8_t* out);

// The portable sums of destination pixels [begin, end), and of output
// values [begin, end): the scalar kernels, and the SIMD kernels' edges.
inline void FilterAcrossPixels(const std::uint8_t* row, const FilterAxis& axis, std::size_t begin, std::size_t end,
                               std::int16_t* out) {
    const int taps = axis.taps;
    for (std::size_t d = begin; d < end; ++d) {
        const std::uint8_t* in = row + 3 * std::size_t(axis.first[d]);
        const std::int16_t* weights = axis.weights.data() + d * std::size_t(taps);
        std::int32_t sum[3] = {1 << (kHorizontalShift - 1), 1 << (kHorizontalShift - 1), 1 << (kHorizontalShift - 1)};
        for (int k = 0; k < taps; ++k) {
            for (int c = 0; c < 3; ++c) sum[c] += weights[k] * in[3 * k + c];
        }
        for (int c = 0; c < 3; ++c) out[3 * d + std::size_t(c)] = std::int16_t(std::clamp(sum[c] >> kHorizontalShift, -32768, 32767));
    }
}

inline void FilterDownValues(const std::int16_t* const* rows, const std::int16_t* weights, int taps, std::size_t begin,
                             std::size_t end, std::uint8_t* out) {
    for (std::size_t i = begin; i < end; ++i) {
        std::int32_t sum = std::int32_t{1} << (kVerticalShift - 1);
        for (int k = 0; k < taps; ++k) sum += weights[k] * rows[k][i];
        out[i] = std::uint8_t(std::clamp(sum >> kVerticalShift, 0, 255));
    }
}

// For the SIMD kernels that filter across one pixel of up to eight taps at
// a time: the pixels before the returned one have their 24 bytes and their 8
// weights within the row and the table, and none is the last, so a store of
// one value past a pixel lands on the next, which overwrites it.
inline std::size_t VectorPixelsEnd(const FilterAxis& axis, std::size_t rowBytes) {
    std::size_t end = axis.first.size() - 1;
    while (end > 0 && (3 * std::size_t(axis.first[end - 1]) + 24 > rowBytes ||
                       (end - 1) * std::size_t(axis.taps) + 8 > axis.weights.size())) {
        --end;
    }
    return end;
}

// Eight pixels of blue, green and red come as 24 bytes, the first 16 in one
// register and the other 8 in another; these byte shuffles pick one
// channel's eight values out of each into 16-bit lanes (the high byte zero,
// index 0x80): blue from the first and the second, green, red.
alignas(16) inline constexpr std::uint8_t kAcrossShuffles[6][16] = {
    {0, 0x80, 3, 0x80, 6, 0x80, 9, 0x80, 12, 0x80, 15, 0x80, 0x80, 0x80, 0x80, 0x80},
    {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 2, 0x80, 5, 0x80},
    {1, 0x80, 4, 0x80, 7, 0x80, 10, 0x80, 13, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},
    {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0, 0x80, 3, 0x80, 6, 0x80},
    {2, 0x80, 5, 0x80, 8, 0x80, 11, 0x80, 14, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},
    {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 1, 0x80, 4, 0x80, 7, 0x80},
};

void FastFilterAcrossScalar(const std::uint8_t* row, std::size_t rowBytes, const FilterAxis& axis, std::int16_t* out);
void FastFilterAcrossSsse3(const std::uint8_t* row, std::size_t rowBytes, const FilterAxis& axis, std::int16_t* out);
void FastFilterAcrossAvx2(const std::uint8_t* row, std::size_t rowBytes, const FilterAxis& axis, std::int16_t* out);
void FastFilterDownScalar(const std::int16_t* const* rows, const std::int16_t* weights, int taps, std::size_t values,
                          std::uint8_t* out);
void FastFilterDownSse2(const std::int16_t* const* rows, const std::int16_t* weights, int taps, std::size_t values,
                        std::uint8_t* out);
void FastFilterDownAvx2(const std::int16_t* const* rows, const std::int16_t* weights, int taps, std::size_t values,
                        std::uint8_t* out);

// The variants of each sum, the portable one first and the fastest last;
// the tests hold every one to the portable one's values.
std::span<const KernelVariant<FilterAcrossKernel>> FilterAcrossVariants();
std::span<const KernelVariant<FilterDownKernel>> FilterDownVariants();

struct ScalerKernels {
    FilterAcrossKernel filterAcross;
    FilterDownKernel filterDown;
};

// For each sum the last variant this processor runs; asked once per scaled picture.
ScalerKernels FastestScalerKernels();

}  // namespace ruvelo
