// SSE2: a row of eight samples widened to 16 bits and shifted at once.
#include <emmintrin.h>

#include "encoder/block_extract.h"

namespace ruvelo {

void FastExtractBlockDifferenceSse2(const std::uint8_t* samples, std::size_t stride, CoefficientBlock& block) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i reference = _mm_set1_epi16(128);
    for (std::size_t r = 0; r < 8; ++r) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples + r * stride));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block.data() + 8 * r),
                         _mm_sub_epi16(_mm_unpacklo_epi8(bytes, zero), reference));
    }
}

}  // namespace ruvelo
