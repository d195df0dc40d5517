// Fast forward DCT kernels: the same coefficients as ForwardDct, several outputs at a time with SIMD.
#pragma once

#include "encoder/coefficient_block.h"
#include "encoder/cpu_features.h"

namespace ruvelo {

// Each kernel gives exactly ForwardDct's 64 outputs for any block of
// samples -128..127: every lane forms the same products and sums, in the
// same order, with the same roundings.
using DctKernel = void (*)(CoefficientBlock& block);

// The basis table transposed, 64-byte aligned: entry 8j + k is basis(k, j),
// so the row pass loads the weights of four frequencies at once.
const double* TransposedDctMatrix();

#if defined(RUVELO_SSE_KERNELS)
void FastForwardDctSse2(CoefficientBlock& block);
#endif
#if defined(__x86_64__)
void FastForwardDctAvx2(CoefficientBlock& block);
void FastForwardDctAvx512(CoefficientBlock& block);
#endif
#if defined(__wasm_simd128__)
void FastForwardDctWasm(CoefficientBlock& block);
#endif

}  // namespace ruvelo
