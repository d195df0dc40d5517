// Compiled with -mssse3 for its byte shuffle (pshufb); the rest is SSE2: 16 pixels of two rows per step.
#include <immintrin.h>

#include <cstddef>

#include "encoder/colour_band.h"
#include "encoder/colour_shuffles.h"
#include "encoder/colour_weights.h"

namespace ruvelo {
namespace {

struct Channels16 {
    __m128i low[3];   // blue, green, red of pixels 0..7 as 16-bit values
    __m128i high[3];  // of pixels 8..15
};

// Splits 48 bytes, exactly 16 pixels, into three channels and widens them. With kScales it also
// applies the brightness multiplier; without it the multiplier is ignored.
template <bool kScales>
inline Channels16 LoadScaled(const std::uint8_t* pixels, __m128i multiplier) {
    const __m128i part[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 32))};
    Channels16 channels;
    const __m128i zero = _mm_setzero_si128();
    for (int c = 0; c < 3; ++c) {
        // The aligned load faults unless each mask in the table starts on a 16-byte boundary.
        auto mask = [c](int p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(kColourShuffles.bytes[c][p])); };
        __m128i bytes = _mm_shuffle_epi8(part[0], mask(0));
        // pshufb writes zero where a mask byte has its top bit set, so bytes gathered from the
        // three loads can be merged with a plain or.
        bytes = _mm_or_si128(bytes, _mm_shuffle_epi8(part[1], mask(1)));
        bytes = _mm_or_si128(bytes, _mm_shuffle_epi8(part[2], mask(2)));
        channels.low[c] = _mm_unpacklo_epi8(bytes, zero);
        channels.high[c] = _mm_unpackhi_epi8(bytes, zero);
        if constexpr (kScales) {
            // The high half of the 16x16-bit product is (v * multiplier) >> 16, the same value as
            // the table's. With 32768, v = 255 gives 8355840 >> 16 = 127.
            channels.low[c] = _mm_mulhi_epu16(channels.low[c], multiplier);
            channels.high[c] = _mm_mulhi_epu16(channels.high[c], multiplier);
        }
    }
    return channels;
}

// Luma's sum before the shift is at most 255 * 256 + 128 = 65408, so
// unsigned 16-bit lanes hold it.
inline __m128i LumaOf(__m128i blue, __m128i green, __m128i red) {
    __m128i sum = _mm_add_epi16(_mm_mullo_epi16(red, _mm_set1_epi16(kLumaRed)),
                                _mm_mullo_epi16(green, _mm_set1_epi16(kLumaGreen)));
    sum = _mm_add_epi16(sum, _mm_mullo_epi16(blue, _mm_set1_epi16(kLumaBlue)));
    // The shift must be logical: sums above 32767 would count as negative in an arithmetic one.
    return _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(kLumaRounding)), kLumaShift);
}

// BlockCb or BlockCr for sums of four values (at most 1020) in 32-bit
// lanes: pmaddwd forms the weighted pairs, the rounding riding on the third
// channel as its partner's weight.
inline __m128i ChromaOf(__m128i a, __m128i b, __m128i c, __m128i weightsAB, __m128i weightsC) {
    // Each sum fits the lower half of its 32-bit lane, which leaves the upper half free for b. One
    // pmaddwd then yields a * weight + b * weight.
    const __m128i ab = _mm_madd_epi16(_mm_or_si128(a, _mm_slli_epi32(b, 16)), weightsAB);
    // The constant puts a 1 beside c, so the upper weight is added once, unchanged. pmaddwd reads
    // both halves as signed 16-bit numbers, so the rounding has to fit that range.
    const __m128i cBias = _mm_madd_epi16(_mm_or_si128(c, _mm_set1_epi32(1 << 16)), weightsC);
    // The arithmetic shift keeps the sign of a negative weighted sum; the offset is added only
    // afterwards.
    return _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(ab, cBias), kChromaShift), _mm_set1_epi32(kChromaOffset));
}

// Packs two signed weights into each 32-bit lane for pmaddwd. The cast to 16 bits stops a negative
// low weight from spilling its sign into the high one: -1 becomes 0x0000FFFF.
inline __m128i Weights(int low, int high) {
    return _mm_set1_epi32(int(std::uint32_t(std::uint16_t(low)) | std::uint32_t(high) << 16));
}

template <bool kScales>
void ConvertRows(std::uint8_t* yPlane, std::uint8_t* cbPlane, std::uint8_t* crPlane, const std::uint8_t* source,
                 std::ptrdiff_t stride, int width, int rows, const ColourScale& scale) {
    // The cast keeps the bit pattern, which the unsigned multiply reads back: 40000 is stored as
    // -25536 and still acts as 40000. 65536 would wrap to 0, which is why that case runs with
    // kScales false.
    const __m128i multiplier = _mm_set1_epi16(std::int16_t(scale.multiplier));
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i cbWeights = Weights(kCbBlue, kCbGreen), cbRed = Weights(kCbRed, kChromaRounding);
    const __m128i crWeights = Weights(kCrRed, kCrGreen), crBlue = Weights(kCrBlue, kChromaRounding);
    // Only whole steps go through the vector code, so its loads stay within the row. Width 40
    // gives 2 steps and leaves 8 pixels; below 16 there are none.
    const int steps = width / 16;
    for (int r = 0; r < rows / 2; ++r) {
        const std::uint8_t* top = source + 2 * r * stride;
        const std::uint8_t* bottom = top + stride;
        std::uint8_t* yTop = yPlane + 2 * std::size_t(r) * std::size_t(width);
        std::uint8_t* yBottom = yTop + width;
        std::uint8_t* cb = cbPlane + std::size_t(r) * std::size_t(width / 2);
        std::uint8_t* cr = crPlane + std::size_t(r) * std::size_t(width / 2);
        for (int step = 0; step < steps; ++step) {
            const Channels16 t = LoadScaled<kScales>(top + 48 * step, multiplier);
            const Channels16 b = LoadScaled<kScales>(bottom + 48 * step, multiplier);
            // The low half goes first, so the packed bytes keep pixel order.
            const __m128i lumaTop =
                _mm_packus_epi16(LumaOf(t.low[0], t.low[1], t.low[2]), LumaOf(t.high[0], t.high[1], t.high[2]));
            const __m128i lumaBottom =
                _mm_packus_epi16(LumaOf(b.low[0], b.low[1], b.low[2]), LumaOf(b.high[0], b.high[1], b.high[2]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(yTop + 16 * step), lumaTop);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(yBottom + 16 * step), lumaBottom);
            // Sums of each 2x2 block per channel: rows added, then neighbours by pmaddwd with ones.
            __m128i sumLow[3], sumHigh[3];
            for (int c = 0; c < 3; ++c) {
                // Adding rows gives at most 510 per 16-bit lane, and adding neighbours at most
                // 1020 per 32-bit lane. The low half yields blocks 0..3, the high half blocks
                // 4..7.
                sumLow[c] = _mm_madd_epi16(_mm_add_epi16(t.low[c], b.low[c]), ones);
                sumHigh[c] = _mm_madd_epi16(_mm_add_epi16(t.high[c], b.high[c]), ones);
            }
            const __m128i cbWords = _mm_packs_epi32(ChromaOf(sumLow[0], sumLow[1], sumLow[2], cbWeights, cbRed),
                                                    ChromaOf(sumHigh[0], sumHigh[1], sumHigh[2], cbWeights, cbRed));
            // Red and blue swap places compared with Cb, matching the order in which crWeights and
            // crBlue were packed.
            const __m128i crWords = _mm_packs_epi32(ChromaOf(sumLow[2], sumLow[1], sumLow[0], crWeights, crBlue),
                                                    ChromaOf(sumHigh[2], sumHigh[1], sumHigh[0], crWeights, crBlue));
            // Cb fills the lower eight bytes and Cr the upper eight, hence the two 8-byte stores,
            // which write nothing past this step's blocks.
            const __m128i chroma = _mm_packus_epi16(cbWords, crWords);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(cb + 8 * step), chroma);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(cr + 8 * step), _mm_unpackhi_epi64(chroma, chroma));
        }
        const int done = 16 * steps;
        // The leftover starts on a multiple of 16, so no 2x2 block is split. For width 40 it is 4
        // pairs from pixel 32; for a multiple of 16 it is 0 pairs and nothing happens.
        ConvertPixelPairs(top + 3 * done, bottom + 3 * done, yTop + done, yBottom + done, cb + done / 2, cr + done / 2,
                          (width - done) / 2, scale);
    }
}

}  // namespace

void FastConvertToYCbCr420Ssse3(std::uint8_t* yPlane, std::uint8_t* cbPlane, std::uint8_t* crPlane,
                                const std::uint8_t* source, std::ptrdiff_t sourceStride, int width, int rows,
                                const ColourScale& scale) {
    // Without a multiplier only the table gives the right values, so the whole band goes to the
    // scalar kernel. 65536 leaves every value as it is and skips the multiply.
    if (scale.multiplier == 0) {
        FastConvertToYCbCr420Scalar(yPlane, cbPlane, crPlane, source, sourceStride, width, rows, scale);
    } else if (scale.multiplier == 65536) {
        ConvertRows<false>(yPlane, cbPlane, crPlane, source, sourceStride, width, rows, scale);
    } else {
        ConvertRows<true>(yPlane, cbPlane, crPlane, source, sourceStride, width, rows, scale);
    }
}

}  // namespace ruvelo
