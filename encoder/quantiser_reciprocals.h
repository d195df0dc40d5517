// Quantiser reciprocals: QuantizeIntraBlock's divisions as exact 16-bit multiplies, and the kernels that use them.
#pragma once

#include <array>
#include <cstdint>

#include "encoder/coefficient_block.h"
#include "encoder/cpu_features.h"

namespace ruvelo {

// The two divisions of an AC level, (32|v| + w/2) / w and then
// (t + offset) / 2q, are one floor division of 32|v| + w/2 + offset * w by
// 2q * w (floor(floor(x) / n) = floor(x / n) for whole n). That divisor
// D lies in 64..10292 and the dividend below 2^16, so with
// f = floor(log2 D) the quotient is
//     mulhi(mulhi(32|v| + bias, multiplier), shifter)
// where mulhi(a, b) = (a * b) >> 16 and shifter = 2^(16 - shift) stands
// for a right shift. The multiplier is ceil(2^(16+f) / D) or, when that
// one errs, floor(2^(16+f) / D) with 1 more in the bias: one of the two is
// exact for every dividend below 2^16 because their errors add up to D.
struct QuantiserReciprocals {
    alignas(16) std::array<std::uint16_t, 64> bias;
    alignas(16) std::array<std::uint16_t, 64> multiplier;
    alignas(16) std::array<std::uint16_t, 64> shifter;
};

// Precondition: kMinQuantiser <= quantiser <= kMaxQuantiser.
QuantiserReciprocals MakeQuantiserReciprocals(int quantiser);

// The level of |coefficient| `magnitude` (0..1024) at AC position `index`
// (1..63), before the limit of 255: one lane of the kernels below.
int ReciprocalLevel(const QuantiserReciprocals& reciprocals, int index, int magnitude);

// QuantizeIntraBlock's DC level: |dc| / 8 rounded to nearest, halves away from zero.
inline std::int16_t ReciprocalDcLevel(int dc) {
    const int level = ((dc < 0 ? -dc : dc) + 4) >> 3;
    return static_cast<std::int16_t>(dc < 0 ? -level : level);
}

// The same levels as QuantizeIntraBlock, for coefficients -1024..1024 in
// raster order, written in place in zigzag scan order, as the block coder
// reads them: block[i] becomes the level of raster index ZigzagScan[i].
// Returns the scan positions (bit i for position i, bit 0 clear) whose
// level is not 0.
using QuantiserKernel = std::uint64_t (*)(CoefficientBlock& block, const QuantiserReciprocals& reciprocals);

std::uint64_t FastQuantizeIntraBlockScalar(CoefficientBlock& block, const QuantiserReciprocals& reciprocals);

// For the kernels that quantise in raster order: `rasterLevels` (DC at 0)
// into `scanLevels` in scan order, and the scan positions of the AC levels
// `rasterNonZero` marks by raster index. One step per non-zero level, so
// `scanLevels` must be all zero already (the kernels clear it with a few
// vector stores).
std::uint64_t ToScanOrder(const std::int16_t* rasterLevels, std::uint64_t rasterNonZero, CoefficientBlock& scanLevels);

#if defined(RUVELO_SSE_KERNELS)
std::uint64_t FastQuantizeIntraBlockSse2(CoefficientBlock& block, const QuantiserReciprocals& reciprocals);
#endif
#if defined(__x86_64__)
std::uint64_t FastQuantizeIntraBlockAvx2(CoefficientBlock& block, const QuantiserReciprocals& reciprocals);
std::uint64_t FastQuantizeIntraBlockAvx512(CoefficientBlock& block, const QuantiserReciprocals& reciprocals);
#endif

}  // namespace ruvelo
