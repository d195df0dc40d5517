// Compiled with -mavx2 (never -mfma): products and sums stay separate roundings.
#include <immintrin.h>

#include "encoder/dct.h"
#include "encoder/dct_kernels.h"

namespace ruvelo {
namespace {

// out[i][0..7] = sum over t = 0..7, in order, of in[i][t] * weights[t][0..7],
// for the four rows i of `in` (stride 8), written to `out` (stride 8). The
// first product stands for 0.0 + product: the two differ only in the sign
// of a zero, which no later sum or the final floor can tell apart.
inline void FourRowsTimesTable(const double* in, const double* weights, double* out) {
    // Opaque pointers keep the compiler from loading everything up front,
    // which would keep more vectors live than there are registers.
    asm volatile("" : "+r"(in), "+r"(weights));
    __m256d low = _mm256_load_pd(weights);
    __m256d high = _mm256_load_pd(weights + 4);
    __m256d accumulator[4][2];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        const __m256d value = _mm256_broadcast_sd(in + 8 * i);
        accumulator[i][0] = _mm256_mul_pd(value, low);
        accumulator[i][1] = _mm256_mul_pd(value, high);
    }
#pragma GCC unroll 7
    for (int t = 1; t < 8; ++t) {
        asm volatile("" : "+r"(in), "+r"(weights));
        low = _mm256_load_pd(weights + 8 * t);
        high = _mm256_load_pd(weights + 8 * t + 4);
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            const __m256d value = _mm256_broadcast_sd(in + 8 * i + t);
            accumulator[i][0] = _mm256_add_pd(accumulator[i][0], _mm256_mul_pd(value, low));
            accumulator[i][1] = _mm256_add_pd(accumulator[i][1], _mm256_mul_pd(value, high));
        }
    }
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        _mm256_store_pd(out + 8 * i, accumulator[i][0]);
        _mm256_store_pd(out + 8 * i + 4, accumulator[i][1]);
    }
}

inline __m128i RoundedToInt32(__m256d sum) {
    const __m256d shifted = _mm256_add_pd(sum, _mm256_set1_pd(0.499999));
    return _mm256_cvtpd_epi32(_mm256_round_pd(shifted, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
}

}  // namespace

void FastForwardDctAvx2(CoefficientBlock& block) {
    static const double* const basis = DctMatrix().data();
    static const double* const transposed = TransposedDctMatrix();

    alignas(32) double samples[64];
#pragma GCC unroll 16
    for (int i = 0; i < 64; i += 4) {
        const __m128i four = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(block.data() + i));
        _mm256_store_pd(samples + i, _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(four)));
    }

    // Row pass: rows[r][k] = sum over j of x[r][j] * basis(k, j); weights[j][k] is the transposed table.
    alignas(32) double rows[64];
    FourRowsTimesTable(samples, transposed, rows);
    FourRowsTimesTable(samples + 32, transposed, rows + 32);

    // Column pass: out[k][m] = sum over r of basis(k, r) * rows[r][m], four k at a time.
    alignas(32) double columns[64];
    FourRowsTimesTable(basis, rows, columns);
    FourRowsTimesTable(basis + 32, rows, columns + 32);

#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
        const __m128i low = RoundedToInt32(_mm256_load_pd(columns + 8 * k));
        const __m128i high = RoundedToInt32(_mm256_load_pd(columns + 8 * k + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block.data() + 8 * k), _mm_packs_epi32(low, high));
    }
}

}  // namespace ruvelo
