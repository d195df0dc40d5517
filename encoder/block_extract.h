// Block extraction: an 8x8 block of samples less the all-128 reference picture, as the DCT takes it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "encoder/coefficient_block.h"
#include "encoder/cpu_features.h"

namespace ruvelo {

// ExtractBlockDifference against a reference of all 128:
// block[8r + c] = samples[r * stride + c] - 128, each -128..127.
using BlockKernel = void (*)(const std::uint8_t* samples, std::size_t stride, CoefficientBlock& block);

void FastExtractBlockDifferenceScalar(const std::uint8_t* samples, std::size_t stride, CoefficientBlock& block);

#if defined(RUVELO_SSE_KERNELS)
void FastExtractBlockDifferenceSse2(const std::uint8_t* samples, std::size_t stride, CoefficientBlock& block);
#endif

}  // namespace ruvelo
