// AVX-512 (BW): half a block of levels at a time by vpmulhuw, limited and signed without branches, then two word
// permutes into scan order.
#include <immintrin.h>

#include <array>
#include <cstddef>

#include "encoder/quantiser_reciprocals.h"
#include "encoder/vlc_tables.h"

namespace ruvelo {
namespace {

// Word indices into the 64 raster levels (two registers) for scan positions 0..31 and 32..63.
struct alignas(64) ScanIndices {
    std::array<std::uint16_t, 64> raster;
};

ScanIndices MakeScanIndices() {
    ScanIndices indices{};
    for (std::size_t i = 0; i < 64; ++i) indices.raster[i] = ZigzagScan[i];
    return indices;
}

}  // namespace

std::uint64_t FastQuantizeIntraBlockAvx512(CoefficientBlock& block, const QuantiserReciprocals& reciprocals) {
    static const ScanIndices scan = MakeScanIndices();
    const std::int16_t dc = ReciprocalDcLevel(block[0]);
    const __m512i limit = _mm512_set1_epi16(255);
    __m512i levels[2];
    for (int half = 0; half < 2; ++half) {
        const int at = 32 * half;
        const __m512i value = _mm512_loadu_si512(block.data() + at);
        const __m512i magnitude = _mm512_abs_epi16(value);  // |value| <= 1024
        const __m512i dividend =
            _mm512_add_epi16(_mm512_slli_epi16(magnitude, 5), _mm512_loadu_si512(&reciprocals.bias[at]));
        const __m512i high = _mm512_mulhi_epu16(dividend, _mm512_loadu_si512(&reciprocals.multiplier[at]));
        // Below 2^15 (the shifter is at most 2^15), so a signed minimum limits it.
        const __m512i quotient = _mm512_mulhi_epu16(high, _mm512_loadu_si512(&reciprocals.shifter[at]));
        const __m512i limited = _mm512_min_epi16(quotient, limit);
        const __mmask32 negative = _mm512_movepi16_mask(value);
        levels[half] = _mm512_mask_sub_epi16(limited, negative, _mm512_setzero_si512(), limited);
    }
    std::uint64_t nonZero = 0;
    for (int half = 0; half < 2; ++half) {
        const __m512i indices = _mm512_load_si512(scan.raster.data() + 32 * half);
        const __m512i scanned = _mm512_permutex2var_epi16(levels[0], indices, levels[1]);
        _mm512_storeu_si512(block.data() + 32 * half, scanned);
        nonZero |= std::uint64_t(_mm512_test_epi16_mask(scanned, scanned)) << (32 * half);
    }
    block[0] = dc;  // scan position 0 is raster index 0
    return nonZero & ~std::uint64_t{1};
}

}  // namespace ruvelo
