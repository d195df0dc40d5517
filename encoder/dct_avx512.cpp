// Compiled with AVX-512 (F, BW, DQ, VL); contraction is off, so products and sums stay separate roundings.
#include <immintrin.h>

#include "encoder/dct.h"
#include "encoder/dct_kernels.h"

// GCC 12 warns of the unset pass-through operand inside its own conversion
// intrinsics (_mm512_undefined_pd), which every lane overwrites.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace ruvelo {

// A row of eight doubles fills one register, so both passes keep every
// partial sum in registers and take each scalar factor as a broadcast
// operand of its multiply. The first product of each sum stands for
// 0.0 + product: the two differ only in the sign of a zero, which no later
// sum or the final floor can tell apart.
void FastForwardDctAvx512(CoefficientBlock& block) {
    static const double* const basis = DctMatrix().data();
    static const double* const transposed = TransposedDctMatrix();

    alignas(64) double samples[64];
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) {
        const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block.data() + 8 * r));
        _mm512_store_pd(samples + 8 * r, _mm512_cvtepi32_pd(_mm256_cvtepi16_epi32(eight)));
    }
    // The samples are read back from memory as broadcast operands, which
    // cost a load each; left alone, the compiler would instead permute them
    // out of the registers that stored them, on the ports the sums need.
    asm volatile("" : : "r"(samples) : "memory");

    // Row pass: rows[r][k] = sum over j, in order, of x[r][j] * basis(k, j);
    // transposed row j holds basis(k, j) for k = 0..7.
    __m512d rows[8];
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) rows[r] = _mm512_mul_pd(_mm512_set1_pd(samples[8 * r]), _mm512_load_pd(transposed));
#pragma GCC unroll 7
    for (int j = 1; j < 8; ++j) {
        const __m512d weights = _mm512_load_pd(transposed + 8 * j);
#pragma GCC unroll 8
        for (int r = 0; r < 8; ++r) {
            rows[r] = _mm512_add_pd(rows[r], _mm512_mul_pd(_mm512_set1_pd(samples[8 * r + j]), weights));
        }
    }

    // Column pass: out[k][m] = sum over r, in order, of basis(k, r) * rows[r][m].
    __m512d columns[8];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) columns[k] = _mm512_mul_pd(_mm512_set1_pd(basis[8 * k]), rows[0]);
#pragma GCC unroll 7
    for (int r = 1; r < 8; ++r) {
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) {
            columns[k] = _mm512_add_pd(columns[k], _mm512_mul_pd(_mm512_set1_pd(basis[8 * k + r]), rows[r]));
        }
    }

    // floor(sum + 0.499999) by a conversion that rounds toward minus
    // infinity; |result| <= 1024, so the narrowing to 16 bits never
    // saturates. Stored as two 64-byte halves, the widths the quantiser
    // kernel loads, so its loads are forwarded from these stores.
    const __m512d half = _mm512_set1_pd(0.499999);
    auto rounded = [&](int k) {
        return _mm512_cvt_roundpd_epi32(_mm512_add_pd(columns[k], half), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    };
    auto twoRows = [&](int k) {  // rows k and k + 1 as 16 words
        return _mm512_cvtsepi32_epi16(_mm512_inserti64x4(_mm512_castsi256_si512(rounded(k)), rounded(k + 1), 1));
    };
#pragma GCC unroll 2
    for (int k = 0; k < 8; k += 4) {
        const __m512i fourRows = _mm512_inserti64x4(_mm512_castsi256_si512(twoRows(k)), twoRows(k + 2), 1);
        _mm512_storeu_si512(block.data() + 8 * k, fourRows);
    }
}

}  // namespace ruvelo
