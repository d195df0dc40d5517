// FastFilterAcrossSsse3: one destination pixel of up to eight taps at a time, its channels gathered by byte shuffles.
#include <tmmintrin.h>

#include "picture/scaler_kernels.h"

namespace ruvelo {
namespace {

constexpr char Z = char(0x80);  // a shuffle index that gives a zero byte

// Eight pixels of blue, green and red come as 24 bytes, the first 16 in one
// register and the other 8 in another; these pick one channel's eight
// values out of each into 16-bit lanes (the high byte zero).
alignas(16) constexpr char kBlueLow[16] = {0, Z, 3, Z, 6, Z, 9, Z, 12, Z, 15, Z, Z, Z, Z, Z};
alignas(16) constexpr char kBlueHigh[16] = {Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 2, Z, 5, Z};
alignas(16) constexpr char kGreenLow[16] = {1, Z, 4, Z, 7, Z, 10, Z, 13, Z, Z, Z, Z, Z, Z, Z};
alignas(16) constexpr char kGreenHigh[16] = {Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 0, Z, 3, Z, 6, Z};
alignas(16) constexpr char kRedLow[16] = {2, Z, 5, Z, 8, Z, 11, Z, 14, Z, Z, Z, Z, Z, Z, Z};
alignas(16) constexpr char kRedHigh[16] = {Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 1, Z, 4, Z, 7, Z};

__m128i Load(const char* mask) { return _mm_load_si128(reinterpret_cast<const __m128i*>(mask)); }

}  // namespace

void FastFilterAcrossSsse3(const std::uint8_t* row, std::size_t rowBytes, const FilterAxis& axis, std::int16_t* out) {
    const int taps = axis.taps;
    const std::size_t destination = axis.first.size();
    if (taps > 8) {
        FilterAcrossPixels(row, axis, 0, destination, out);
        return;
    }
    // With fewer than eight taps the lanes past the last weight are zeroed, so
    // the bytes read past the window count for nothing. A pixel is done here
    // while its 24 bytes and its 8 weights lie within the row and the table,
    // and it is not the last: each store writes one value past its pixel,
    // which the next pixel then overwrites.
    std::size_t end = destination - 1;
    while (end > 0 && (3 * std::size_t(axis.first[end - 1]) + 24 > rowBytes ||
                       (end - 1) * std::size_t(taps) + 8 > axis.weights.size())) {
        --end;
    }
    const __m128i blueLow = Load(kBlueLow), blueHigh = Load(kBlueHigh);
    const __m128i greenLow = Load(kGreenLow), greenHigh = Load(kGreenHigh);
    const __m128i redLow = Load(kRedLow), redHigh = Load(kRedHigh);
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
