// SSE2: eight levels at a time by pmulhuw, limited and signed without branches, then put in scan order.
#include <emmintrin.h>

#include "encoder/quantiser_reciprocals.h"

namespace ruvelo {

// Quantises into a separate raster buffer and leaves block untouched until the loop has read it.
// DC passes through the loop as well, but its table entries are zero, so lane 0 yields 0 until
// raster[0] is set.
std::uint64_t FastQuantizeIntraBlockSse2(CoefficientBlock& block, const QuantiserReciprocals& reciprocals) {
    const std::int16_t dc = ReciprocalDcLevel(block[0]);
    const __m128i zero = _mm_setzero_si128();
    const __m128i limit = _mm_set1_epi16(255);
    alignas(16) std::int16_t raster[64];
    std::uint64_t zeroLevels = 0;
    for (int i = 0; i < 64; i += 16) {
        __m128i levels[2];
        for (int half = 0; half < 2; ++half) {
            const int at = i + 8 * half;
            const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block.data() + at));
            // SSE2 has no packed absolute value for words, so the larger of value and -value
            // stands in.
            const __m128i magnitude = _mm_max_epi16(value, _mm_sub_epi16(zero, value));
            const __m128i dividend = _mm_add_epi16(
                _mm_slli_epi16(magnitude, 5), _mm_load_si128(reinterpret_cast<const __m128i*>(&reciprocals.bias[at])));
            const __m128i high = _mm_mulhi_epu16(
                dividend, _mm_load_si128(reinterpret_cast<const __m128i*>(&reciprocals.multiplier[at])));
            const __m128i quotient =
                _mm_mulhi_epu16(high, _mm_load_si128(reinterpret_cast<const __m128i*>(&reciprocals.shifter[at])));
            const __m128i sign = _mm_srai_epi16(value, 15);
            // The signed minimum is valid because the quotient stays below 2^15.
            const __m128i level = _mm_sub_epi16(_mm_xor_si128(_mm_min_epi16(quotient, limit), sign), sign);
            _mm_store_si128(reinterpret_cast<__m128i*>(raster + at), level);
            levels[half] = level;
        }
        // Packing narrows the 16 word masks to bytes in index order, so movemask gives one bit per
        // level, which << i moves to its raster place.
        const __m128i isZero = _mm_packs_epi16(_mm_cmpeq_epi16(levels[0], zero), _mm_cmpeq_epi16(levels[1], zero));
        zeroLevels |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(isZero))) << i;
    }
    raster[0] = dc;
    // ToScanOrder writes DC and the non-zero levels and skips the rest, so old coefficients must
    // be cleared first.
    for (int i = 0; i < 64; i += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(block.data() + i), zero);
    return ToScanOrder(raster, ~zeroLevels & ~std::uint64_t{1}, block);
}

}  // namespace ruvelo
