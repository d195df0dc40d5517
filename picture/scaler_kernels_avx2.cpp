// FastFilterDownAvx2 and FastFilterAcrossAvx2: sixteen output values, or two destination pixels, at a time.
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

// FastFilterAcrossSsse3's sums for two destination pixels at once, one in each 128-bit half.
void FastFilterAcrossAvx2(const std::uint8_t* row, std::size_t rowBytes, const FilterAxis& axis, std::int16_t* out) {
    const int taps = axis.taps;
    const std::size_t destination = axis.first.size();
    if (taps > 8) {
        FilterAcrossPixels(row, axis, 0, destination, out);
        return;
    }
    const std::size_t end = VectorPixelsEnd(axis, rowBytes);
    const auto shuffle = [](int which) {
        return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kAcrossShuffles[which])));
    };
    const __m256i blueLow = shuffle(0), blueHigh = shuffle(1);
    const __m256i greenLow = shuffle(2), greenHigh = shuffle(3);
    const __m256i redLow = shuffle(4), redHigh = shuffle(5);
    // Lanes 0 .. taps - 1 of each pixel's weights kept.
    const __m256i keep = _mm256_cmpgt_epi16(_mm256_set1_epi16(std::int16_t(taps)),
                                            _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i round = _mm256_set1_epi32(1 << (kHorizontalShift - 1));
    const std::int16_t* weights = axis.weights.data();
    std::size_t d = 0;
    for (; d + 1 < end; d += 2) {
        const std::uint8_t* in0 = row + 3 * std::size_t(axis.first[d]);
        const std::uint8_t* in1 = row + 3 * std::size_t(axis.first[d + 1]);
        const __m256i low = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in0))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(in1)), 1);
        const __m256i high = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in0 + 16))),
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in1 + 16)), 1);
        const __m256i blue = _mm256_or_si256(_mm256_shuffle_epi8(low, blueLow), _mm256_shuffle_epi8(high, blueHigh));
        const __m256i green = _mm256_or_si256(_mm256_shuffle_epi8(low, greenLow), _mm256_shuffle_epi8(high, greenHigh));
        const __m256i red = _mm256_or_si256(_mm256_shuffle_epi8(low, redLow), _mm256_shuffle_epi8(high, redHigh));
        const __m256i w = _mm256_and_si256(
            keep, _mm256_inserti128_si256(
                      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + d * std::size_t(taps)))),
                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + (d + 1) * std::size_t(taps))), 1));
        // In each half: blue, green, red, red of its pixel, shifted, then packed with saturation (the clamp).
        const __m256i blueGreen = _mm256_hadd_epi32(_mm256_madd_epi16(blue, w), _mm256_madd_epi16(green, w));
        const __m256i redRed = _mm256_hadd_epi32(_mm256_madd_epi16(red, w), _mm256_madd_epi16(red, w));
        const __m256i sums =
            _mm256_srai_epi32(_mm256_add_epi32(_mm256_hadd_epi32(blueGreen, redRed), round), kHorizontalShift);
        const __m256i packed = _mm256_packs_epi32(sums, sums);
        // Pixel d first: its store's fourth value lands on pixel d + 1, which the second store then writes.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 3 * d), _mm256_castsi256_si128(packed));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 3 * (d + 1)), _mm256_extracti128_si256(packed, 1));
    }
    FilterAcrossPixels(row, axis, d, destination, out);
}

}  // namespace ruvelo
