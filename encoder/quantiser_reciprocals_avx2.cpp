// AVX2: sixteen levels at a time by vpmulhuw, limited and signed without branches, then put in scan order.
#include <immintrin.h>

#include "encoder/quantiser_reciprocals.h"

namespace ruvelo {
namespace {

inline __m256i Load(const std::uint16_t* at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); }

}  // namespace

std::uint64_t FastQuantizeIntraBlockAvx2(CoefficientBlock& block, const QuantiserReciprocals& reciprocals) {
    const std::int16_t dc = ReciprocalDcLevel(block[0]);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i limit = _mm256_set1_epi16(255);
    alignas(32) std::int16_t raster[64];
    std::uint64_t zeroLevels = 0;
    for (int i = 0; i < 64; i += 32) {
        __m256i isZero[2];
        for (int half = 0; half < 2; ++half) {
            const int at = i + 16 * half;
            const __m256i value = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block.data() + at));
            const __m256i magnitude = _mm256_abs_epi16(value);  // |value| <= 1024
            const __m256i dividend = _mm256_add_epi16(_mm256_slli_epi16(magnitude, 5), Load(&reciprocals.bias[at]));
            const __m256i high = _mm256_mulhi_epu16(dividend, Load(&reciprocals.multiplier[at]));
            // Below 2^15 (the shifter is at most 2^15), so a signed minimum limits it.
            const __m256i quotient = _mm256_mulhi_epu16(high, Load(&reciprocals.shifter[at]));
            const __m256i level = _mm256_sign_epi16(_mm256_min_epi16(quotient, limit), value);
            _mm256_store_si256(reinterpret_cast<__m256i*>(raster + at), level);
            isZero[half] = _mm256_cmpeq_epi16(level, zero);
        }
        // packs works within lanes; the permute puts the 32 flags back in order.
        const __m256i flags =
            _mm256_permute4x64_epi64(_mm256_packs_epi16(isZero[0], isZero[1]), _MM_SHUFFLE(3, 1, 2, 0));
        zeroLevels |= std::uint64_t(std::uint32_t(_mm256_movemask_epi8(flags))) << i;
    }
    raster[0] = dc;
    for (int i = 0; i < 64; i += 16) _mm256_storeu_si256(reinterpret_cast<__m256i*>(block.data() + i), zero);
    return ToScanOrder(raster, ~zeroLevels & ~std::uint64_t{1}, block);
}

}  // namespace ruvelo
