// FastFilterDownAvx2: sixteen output values at a time, two taps to a multiply-add.
#include <immintrin.h>

#include "picture/scaler_kernels.h"

namespace ruvelo {

void FastFilterDownAvx2(const std::int16_t* const* rows, const std::int16_t* weights, int taps, std::size_t values,
                        std::uint8_t* out) {
    const __m256i round = _mm256_set1_epi32(1 << (kVerticalShift - 1));
    std::size_t i = 0;
    for (; i + 16 <= values; i += 16) {
        // The unpacks work within each 128-bit half: `low` holds values i .. i + 3 and
        // i + 8 .. i + 11, `high` i + 4 .. i + 7 and i + 12 .. i + 15.
        __m256i low = round;
        __m256i high = round;
        for (int k = 0; k < taps; k += 2) {
            // Taps k and k + 1 side by side in each 32-bit lane, against their two weights.
            const bool pair = k + 1 < taps;
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + i));
            const __m256i b =
                pair ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k + 1] + i)) : _mm256_setzero_si256();
            const __m256i w = _mm256_set1_epi32(int(std::uint16_t(weights[k])) |
                                                int(std::uint32_t(std::uint16_t(pair ? weights[k + 1] : 0)) << 16));
            low = _mm256_add_epi32(low, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), w));
            high = _mm256_add_epi32(high, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), w));
        }
        // Packing works within the halves too, which puts the values back in order: 0..7 in the
        // first, 8..15 in the second. Shifted, the sums are within +-2^11: packing to 16 bits
        // keeps them, to 8 bits clamps them to 0..255.
        const __m256i words =
            _mm256_packs_epi32(_mm256_srai_epi32(low, kVerticalShift), _mm256_srai_epi32(high, kVerticalShift));
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0b1000);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_castsi256_si128(bytes));
    }
    FilterDownValues(rows, weights, taps, i, values, out);
}

}  // namespace ruvelo
