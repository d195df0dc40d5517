// AVX-512 (BW): half a block of levels at a time by vpmulhuw, limited and signed without branches.
#include <immintrin.h>

#include "encoder/quantiser_reciprocals.h"

namespace ruvelo {

std::uint64_t FastQuantizeIntraBlockAvx512(CoefficientBlock& block, const QuantiserReciprocals& reciprocals) {
    const std::int16_t dc = ReciprocalDcLevel(block[0]);
    const __m512i limit = _mm512_set1_epi16(255);
    std::uint64_t nonZero = 0;
    for (int at = 0; at < 64; at += 32) {
        std::int16_t* slot = block.data() + at;
        const __m512i value = _mm512_loadu_si512(slot);
        const __m512i magnitude = _mm512_abs_epi16(value);  // |value| <= 1024
        const __m512i dividend =
            _mm512_add_epi16(_mm512_slli_epi16(magnitude, 5), _mm512_loadu_si512(&reciprocals.bias[at]));
        const __m512i high = _mm512_mulhi_epu16(dividend, _mm512_loadu_si512(&reciprocals.multiplier[at]));
        // Below 2^15 (the shifter is at most 2^15), so a signed minimum limits it.
        const __m512i quotient = _mm512_mulhi_epu16(high, _mm512_loadu_si512(&reciprocals.shifter[at]));
        const __m512i limited = _mm512_min_epi16(quotient, limit);
        const __mmask32 negative = _mm512_movepi16_mask(value);
        const __m512i level = _mm512_mask_sub_epi16(limited, negative, _mm512_setzero_si512(), limited);
        _mm512_storeu_si512(slot, level);
        nonZero |= std::uint64_t(_mm512_test_epi16_mask(level, level)) << at;
    }
    block[0] = dc;
    return nonZero & ~std::uint64_t{1};
}

}  // namespace ruvelo
