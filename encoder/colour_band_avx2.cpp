// Compiled with -mavx2: 32 pixels of two rows per step, each 128-bit lane doing the SSSE3 kernel's steps for 16.
#include <immintrin.h>

#include <cstddef>

#include "encoder/colour_band.h"
#include "encoder/colour_shuffles.h"
#include "encoder/colour_weights.h"

namespace ruvelo {
namespace {

struct Channels32 {
    __m256i low[3];   // blue, green, red as 16-bit values: pixels 0..7 in lane 0, 16..23 in lane 1
    __m256i high[3];  // pixels 8..15 and 24..31
};

// Part p of each lane: bytes 16p.. of pixels 0..15 in lane 0, of pixels 16..31 in lane 1.
inline __m256i LoadPart(const std::uint8_t* pixels, int part) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16 * part));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 48 + 16 * part));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

inline __m256i Shuffle(int channel, int part) {
    return _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i*>(kColourShuffles.bytes[channel][part])));
}

template <bool kScales>
inline Channels32 LoadScaled(const std::uint8_t* pixels, __m256i multiplier) {
    const __m256i part[3] = {LoadPart(pixels, 0), LoadPart(pixels, 1), LoadPart(pixels, 2)};
    Channels32 channels;
    const __m256i zero = _mm256_setzero_si256();
    for (int c = 0; c < 3; ++c) {
        __m256i bytes = _mm256_shuffle_epi8(part[0], Shuffle(c, 0));
        bytes = _mm256_or_si256(bytes, _mm256_shuffle_epi8(part[1], Shuffle(c, 1)));
        bytes = _mm256_or_si256(bytes, _mm256_shuffle_epi8(part[2], Shuffle(c, 2)));
        channels.low[c] = _mm256_unpacklo_epi8(bytes, zero);
        channels.high[c] = _mm256_unpackhi_epi8(bytes, zero);
        if constexpr (kScales) {
            channels.low[c] = _mm256_mulhi_epu16(channels.low[c], multiplier);
            channels.high[c] = _mm256_mulhi_epu16(channels.high[c], multiplier);
        }
    }
    return channels;
}

// Luma's sum before the shift is at most 255 * 256 + 128 = 65408, so
// unsigned 16-bit lanes hold it.
inline __m256i LumaOf(__m256i blue, __m256i green, __m256i red) {
    __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(red, _mm256_set1_epi16(kLumaRed)),
                                   _mm256_mullo_epi16(green, _mm256_set1_epi16(kLumaGreen)));
    sum = _mm256_add_epi16(sum, _mm256_mullo_epi16(blue, _mm256_set1_epi16(kLumaBlue)));
    return _mm256_srli_epi16(_mm256_add_epi16(sum, _mm256_set1_epi16(kLumaRounding)), kLumaShift);
}

// BlockCb or BlockCr for sums of four values (at most 1020) in 32-bit
// lanes: pmaddwd forms the weighted pairs, the rounding riding on the third
// channel as its partner's weight.
inline __m256i ChromaOf(__m256i a, __m256i b, __m256i c, __m256i weightsAB, __m256i weightsC) {
    const __m256i ab = _mm256_madd_epi16(_mm256_or_si256(a, _mm256_slli_epi32(b, 16)), weightsAB);
    const __m256i cBias = _mm256_madd_epi16(_mm256_or_si256(c, _mm256_set1_epi32(1 << 16)), weightsC);
    return _mm256_add_epi32(_mm256_srai_epi32(_mm256_add_epi32(ab, cBias), kChromaShift),
                            _mm256_set1_epi32(kChromaOffset));
}

inline __m256i Weights(int low, int high) {
    return _mm256_set1_epi32(int(std::uint32_t(std::uint16_t(low)) | std::uint32_t(high) << 16));
}

// 32 pixels of two rows from `x` on: their Y samples and their 16 Cb and Cr samples.
template <bool kScales>
inline void Convert32(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* yTop, std::uint8_t* yBottom,
                      std::uint8_t* cb, std::uint8_t* cr, int x, __m256i multiplier) {
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i cbWeights = Weights(kCbBlue, kCbGreen), cbRed = Weights(kCbRed, kChromaRounding);
    const __m256i crWeights = Weights(kCrRed, kCrGreen), crBlue = Weights(kCrBlue, kChromaRounding);
    const Channels32 t = LoadScaled<kScales>(top + 3 * x, multiplier);
    const Channels32 b = LoadScaled<kScales>(bottom + 3 * x, multiplier);
    // packus works within lanes, which gives pixels 0..15 in lane 0 and 16..31 in lane 1.
    const __m256i lumaTop =
        _mm256_packus_epi16(LumaOf(t.low[0], t.low[1], t.low[2]), LumaOf(t.high[0], t.high[1], t.high[2]));
    const __m256i lumaBottom =
        _mm256_packus_epi16(LumaOf(b.low[0], b.low[1], b.low[2]), LumaOf(b.high[0], b.high[1], b.high[2]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(yTop + x), lumaTop);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(yBottom + x), lumaBottom);
    // Sums of each 2x2 block per channel: rows added, then neighbours by pmaddwd with ones.
    __m256i sumLow[3], sumHigh[3];
    for (int c = 0; c < 3; ++c) {
        sumLow[c] = _mm256_madd_epi16(_mm256_add_epi16(t.low[c], b.low[c]), ones);
        sumHigh[c] = _mm256_madd_epi16(_mm256_add_epi16(t.high[c], b.high[c]), ones);
    }
    const __m256i cbWords = _mm256_packs_epi32(ChromaOf(sumLow[0], sumLow[1], sumLow[2], cbWeights, cbRed),
                                               ChromaOf(sumHigh[0], sumHigh[1], sumHigh[2], cbWeights, cbRed));
    const __m256i crWords = _mm256_packs_epi32(ChromaOf(sumLow[2], sumLow[1], sumLow[0], crWeights, crBlue),
                                               ChromaOf(sumHigh[2], sumHigh[1], sumHigh[0], crWeights, crBlue));
    // Lane 0: Cb then Cr of blocks 0..7, lane 1 of blocks 8..15; in order: Cb 0..15, Cr 0..15.
    const __m256i chroma = _mm256_permute4x64_epi64(_mm256_packus_epi16(cbWords, crWords), _MM_SHUFFLE(3, 1, 2, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + x / 2), _mm256_castsi256_si128(chroma));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + x / 2), _mm256_extracti128_si256(chroma, 1));
}

template <bool kScales>
void ConvertRows(std::uint8_t* yPlane, std::uint8_t* cbPlane, std::uint8_t* crPlane, const std::uint8_t* source,
                 std::ptrdiff_t stride, int width, int rows, const ColourScale& scale) {
    const __m256i multiplier = _mm256_set1_epi16(std::int16_t(scale.multiplier));
    for (int r = 0; r < rows / 2; ++r) {
        const std::uint8_t* top = source + 2 * r * stride;
        const std::uint8_t* bottom = top + stride;
        std::uint8_t* yTop = yPlane + 2 * std::size_t(r) * std::size_t(width);
        std::uint8_t* yBottom = yTop + width;
        std::uint8_t* cb = cbPlane + std::size_t(r) * std::size_t(width / 2);
        std::uint8_t* cr = crPlane + std::size_t(r) * std::size_t(width / 2);
        if (width < 32) {
            ConvertPixelPairs(top, bottom, yTop, yBottom, cb, cr, width / 2, scale);
            continue;
        }
        int x = 0;
        for (; x + 32 <= width; x += 32) Convert32<kScales>(top, bottom, yTop, yBottom, cb, cr, x, multiplier);
        // The last 32 pixels again, overlapping the ones done: the same
        // samples come out, and nothing beyond the row is read.
        if (x < width) Convert32<kScales>(top, bottom, yTop, yBottom, cb, cr, width - 32, multiplier);
    }
}

}  // namespace

void FastConvertToYCbCr420Avx2(std::uint8_t* yPlane, std::uint8_t* cbPlane, std::uint8_t* crPlane,
                               const std::uint8_t* source, std::ptrdiff_t sourceStride, int width, int rows,
                               const ColourScale& scale) {
    if (scale.multiplier == 0) {
        FastConvertToYCbCr420Scalar(yPlane, cbPlane, crPlane, source, sourceStride, width, rows, scale);
    } else if (scale.multiplier == 65536) {
        ConvertRows<false>(yPlane, cbPlane, crPlane, source, sourceStride, width, rows, scale);
    } else {
        ConvertRows<true>(yPlane, cbPlane, crPlane, source, sourceStride, width, rows, scale);
    }
}

}  // namespace ruvelo
