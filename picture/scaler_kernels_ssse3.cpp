// FastFilterAcrossSsse3: one destination pixel of up to eight taps at a time, its channels gathered by byte shuffles.
#include <tmmintrin.h>

#include "picture/scaler_kernels.h"

namespace ruvelo {
namespace {

__m128i Shuffle(int which) { return _mm_load_si128(reinterpret_cast<const __m128i*>(kAcrossShuffles[which])); }

}  // namespace

void FastFilterAcrossSsse3(const std::uint8_t* row, std::size_t rowBytes, const FilterAxis& axis, std::int16_t* out) {
    const int taps = axis.taps;
    const std::size_t destination = axis.first.size();
    if (taps > 8) {
        FilterAcrossPixels(row, axis, 0, destination, out);
        return;
    }
    // With fewer than eight taps the lanes past the last weight are zeroed, so
    // the bytes read past the window count for nothing.
    const std::size_t end = VectorPixelsEnd(axis, rowBytes);
    const __m128i blueLow = Shuffle(0), blueHigh = Shuffle(1);
    const __m128i greenLow = Shuffle(2), greenHigh = Shuffle(3);
    const __m128i redLow = Shuffle(4), redHigh = Shuffle(5);
    // Lanes 0 .. taps - 1 of the weights kept.
    const __m128i keep = _mm_cmpgt_epi16(_mm_set1_epi16(std::int16_t(taps)), _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
    const __m128i round = _mm_set1_epi32(1 << (kHorizontalShift - 1));
    for (std::size_t d = 0; d < end; ++d) {
        const std::uint8_t* in = row + 3 * std::size_t(axis.first[d]);
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i high = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 16));
        const __m128i blue = _mm_or_si128(_mm_shuffle_epi8(low, blueLow), _mm_shuffle_epi8(high, blueHigh));
        const __m128i green = _mm_or_si128(_mm_shuffle_epi8(low, greenLow), _mm_shuffle_epi8(high, greenHigh));
        const __m128i red = _mm_or_si128(_mm_shuffle_epi8(low, redLow), _mm_shuffle_epi8(high, redHigh));
        const __m128i weights = _mm_and_si128(
            keep, _mm_loadu_si128(reinterpret_cast<const __m128i*>(axis.weights.data() + d * std::size_t(taps))));
        // Each 32-bit lane sums two taps; the horizontal adds finish the sums: blue, green, red, red.
        const __m128i blueGreen = _mm_hadd_epi32(_mm_madd_epi16(blue, weights), _mm_madd_epi16(green, weights));
        const __m128i redRed = _mm_hadd_epi32(_mm_madd_epi16(red, weights), _mm_madd_epi16(red, weights));
        const __m128i sums = _mm_srai_epi32(_mm_add_epi32(_mm_hadd_epi32(blueGreen, redRed), round), kHorizontalShift);
        // Packing with saturation is the clamp to the 16-bit range.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 3 * d), _mm_packs_epi32(sums, sums));
    }
    FilterAcrossPixels(row, axis, end, destination, out);
}

}  // namespace ruvelo
