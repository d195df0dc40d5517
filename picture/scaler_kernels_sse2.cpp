// FastFilterDownSse2: eight output values at a time, two taps to a multiply-add.
#include <emmintrin.h>

#include "picture/scaler_kernels.h"

namespace ruvelo {

void FastFilterDownSse2(const std::int16_t* const* rows, const std::int16_t* weights, int taps, std::size_t values,
                        std::uint8_t* out) {
    const __m128i round = _mm_set1_epi32(1 << (kVerticalShift - 1));
    std::size_t i = 0;
    for (; i + 8 <= values; i += 8) {
        __m128i low = round;   // values i .. i + 3
        __m128i high = round;  // values i + 4 .. i + 7
        for (int k = 0; k < taps; k += 2) {
            // Taps k and k + 1 side by side in each 32-bit lane, against their two weights.
            const bool pair = k + 1 < taps;
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + i));
            const __m128i b = pair ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k + 1] + i)) : _mm_setzero_si128();
            const __m128i w = _mm_set1_epi32(int(std::uint16_t(weights[k])) |
                                             int(std::uint32_t(std::uint16_t(pair ? weights[k + 1] : 0)) << 16));
            low = _mm_add_epi32(low, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), w));
            high = _mm_add_epi32(high, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), w));
        }
        // Shifted, the sums are within +-2^11: packing to 16 bits keeps them, to 8 bits clamps them to 0..255.
        const __m128i words = _mm_packs_epi32(_mm_srai_epi32(low, kVerticalShift), _mm_srai_epi32(high, kVerticalShift));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(words, words));
    }
    FilterDownValues(rows, weights, taps, i, values, out);
}

}  // namespace ruvelo
