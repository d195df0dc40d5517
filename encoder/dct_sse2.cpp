// SSE2 only: every x86-64 processor runs it. Products and sums are separate roundings.
#include <emmintrin.h>

#include "encoder/dct.h"
#include "encoder/dct_kernels.h"

namespace ruvelo {
namespace {

// out[i][0..7] = sum over t = 0..7, in order, of in[i][t] * weights[t][0..7],
// for two rows i. The first product stands for 0.0 + product (they differ
// only in the sign of a zero, which nothing later can tell apart).
inline void TwoRowsTimesTable(const double* in, const double* weights, double* out) {
    // Opaque pointers keep the compiler from loading everything up front,
    // which would keep more vectors live than there are registers.
    __m128d accumulator[2][4];
#pragma GCC unroll 8
    for (int t = 0; t < 8; ++t) {
        asm volatile("" : "+r"(in), "+r"(weights));
        __m128d weight[4];
#pragma GCC unroll 4
        for (int p = 0; p < 4; ++p) weight[p] = _mm_load_pd(weights + 8 * t + 2 * p);
#pragma GCC unroll 2
        for (int i = 0; i < 2; ++i) {
            const __m128d value = _mm_load1_pd(in + 8 * i + t);
#pragma GCC unroll 4
            for (int p = 0; p < 4; ++p) {
                const __m128d product = _mm_mul_pd(value, weight[p]);
                accumulator[i][p] = t == 0 ? product : _mm_add_pd(accumulator[i][p], product);
            }
        }
    }
#pragma GCC unroll 2
    for (int i = 0; i < 2; ++i) {
#pragma GCC unroll 4
        for (int p = 0; p < 4; ++p) _mm_store_pd(out + 8 * i + 2 * p, accumulator[i][p]);
    }
}

// floor(sum + 0.499999) of two lanes as the low two int32 lanes. Truncation
// rounds toward zero; where that landed above the value (negative
// non-integers) one is taken off, which is floor exactly for |value| < 2^31.
inline __m128i RoundedToInt32(__m128d sum) {
    const __m128d shifted = _mm_add_pd(sum, _mm_set1_pd(0.499999));
    const __m128i truncated = _mm_cvttpd_epi32(shifted);
    const __m128d above = _mm_cmpgt_pd(_mm_cvtepi32_pd(truncated), shifted);
    return _mm_add_epi32(truncated, _mm_shuffle_epi32(_mm_castpd_si128(above), _MM_SHUFFLE(3, 3, 2, 0)));
}

}  // namespace

void FastForwardDctSse2(CoefficientBlock& block) {
    static const double* const basis = DctMatrix().data();
    static const double* const transposed = TransposedDctMatrix();

    alignas(16) double samples[64];
#pragma GCC unroll 8
    for (int i = 0; i < 64; i += 8) {
        const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block.data() + i));
        const __m128i low = _mm_srai_epi32(_mm_unpacklo_epi16(eight, eight), 16);
        const __m128i high = _mm_srai_epi32(_mm_unpackhi_epi16(eight, eight), 16);
        _mm_store_pd(samples + i, _mm_cvtepi32_pd(low));
        _mm_store_pd(samples + i + 2, _mm_cvtepi32_pd(_mm_shuffle_epi32(low, _MM_SHUFFLE(1, 0, 3, 2))));
        _mm_store_pd(samples + i + 4, _mm_cvtepi32_pd(high));
        _mm_store_pd(samples + i + 6, _mm_cvtepi32_pd(_mm_shuffle_epi32(high, _MM_SHUFFLE(1, 0, 3, 2))));
    }

    // Row pass against the transposed table, column pass against the rows.
    alignas(16) double rows[64];
#pragma GCC unroll 4
    for (int r = 0; r < 8; r += 2) TwoRowsTimesTable(samples + 8 * r, transposed, rows + 8 * r);
    alignas(16) double columns[64];
#pragma GCC unroll 4
    for (int k = 0; k < 8; k += 2) TwoRowsTimesTable(basis + 8 * k, rows, columns + 8 * k);

#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
        __m128i pairs[4];
        for (int p = 0; p < 4; ++p) pairs[p] = RoundedToInt32(_mm_load_pd(columns + 8 * k + 2 * p));
        const __m128i low = _mm_unpacklo_epi64(pairs[0], pairs[1]);
        const __m128i high = _mm_unpacklo_epi64(pairs[2], pairs[3]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block.data() + 8 * k), _mm_packs_epi32(low, high));
    }
}

}  // namespace ruvelo
