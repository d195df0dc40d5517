// Compiled with AVX-512 (BW): 64 pixels of two rows per step, each 128-bit lane doing the SSSE3 kernel's steps for 16.
#include <immintrin.h>

#include <cstddef>

#include "encoder/colour_band.h"
#include "encoder/colour_shuffles.h"
#include "encoder/colour_weights.h"

// GCC 12 warns of the unset upper half inside its own widening casts
// (_mm512_castsi256_si512), which the insert that follows fills.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace ruvelo {
namespace {

struct Channels64 {
    __m512i low[3];   // blue, green, red as 16-bit values: pixels 16L..16L+7 in lane L
    __m512i high[3];  // pixels 16L+8..16L+15
};

// Part p of each lane L: bytes 16p.. of pixels 16L..16L+15.
inline __m512i LoadPart(const std::uint8_t* pixels, int part) {
    auto load = [&](int lane) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 48 * lane + 16 * part));
    };
    const __m256i low = _mm256_inserti128_si256(_mm256_castsi128_si256(load(0)), load(1), 1);
    const __m256i high = _mm256_inserti128_si256(_mm256_castsi128_si256(load(2)), load(3), 1);
    return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
}

inline __m512i Shuffle(int channel, int part) {
    return _mm512_broadcast_i32x4(
        _mm_load_si128(reinterpret_cast<const __m128i*>(kColourShuffles.bytes[channel][part])));
}

template <bool kScales>
inline Channels64 LoadScaled(const std::uint8_t* pixels, __m512i multiplier) {
    const __m512i part[3] = {LoadPart(pixels, 0), LoadPart(pixels, 1), LoadPart(pixels, 2)};
    Channels64 channels;
    const __m512i zero = _mm512_setzero_si512();
    for (int c = 0; c < 3; ++c) {
        __m512i bytes = _mm512_shuffle_epi8(part[0], Shuffle(c, 0));
        bytes = _mm512_or_si512(bytes, _mm512_shuffle_epi8(part[1], Shuffle(c, 1)));
        bytes = _mm512_or_si512(bytes, _mm512_shuffle_epi8(part[2], Shuffle(c, 2)));
        channels.low[c] = _mm512_unpacklo_epi8(bytes, zero);
        channels.high[c] = _mm512_unpackhi_epi8(bytes, zero);
        if constexpr (kScales) {
            channels.low[c] = _mm512_mulhi_epu16(channels.low[c], multiplier);
            channels.high[c] = _mm512_mulhi_epu16(channels.high[c], multiplier);
        }
    }
    return channels;
}

// Luma's sum before the shift is at most 255 * 256 + 128 = 65408, so
// unsigned 16-bit lanes hold it.
inline __m512i LumaOf(__m512i blue, __m512i green, __m512i red) {
    __m512i sum = _mm512_add_epi16(_mm512_mullo_epi16(red, _mm512_set1_epi16(kLumaRed)),
                                   _mm512_mullo_epi16(green, _mm512_set1_epi16(kLumaGreen)));
    sum = _mm512_add_epi16(sum, _mm512_mullo_epi16(blue, _mm512_set1_epi16(kLumaBlue)));
    return _mm512_srli_epi16(_mm512_add_epi16(sum, _mm512_set1_epi16(kLumaRounding)), kLumaShift);
}

// BlockCb or BlockCr for sums of four values (at most 1020) in 32-bit
// lanes: pmaddwd forms the weighted pairs, the rounding riding on the third
// channel as its partner's weight.
inline __m512i ChromaOf(__m512i a, __m512i b, __m512i c, __m512i weightsAB, __m512i weightsC) {
    const __m512i ab = _mm512_madd_epi16(_mm512_or_si512(a, _mm512_slli_epi32(b, 16)), weightsAB);
    const __m512i cBias = _mm512_madd_epi16(_mm512_or_si512(c, _mm512_set1_epi32(1 << 16)), weightsC);
    return _mm512_add_epi32(_mm512_srai_epi32(_mm512_add_epi32(ab, cBias), kChromaShift),
                            _mm512_set1_epi32(kChromaOffset));
}

inline __m512i Weights(int low, int high) {
    return _mm512_set1_epi32(int(std::uint32_t(std::uint16_t(low)) | std::uint32_t(high) << 16));
}

// 64 pixels of two rows from `x` on: their Y samples and their 32 Cb and Cr samples.
template <bool kScales>
inline void Convert64(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* yTop, std::uint8_t* yBottom,
                      std::uint8_t* cb, std::uint8_t* cr, int x, __m512i multiplier) {
    const __m512i ones = _mm512_set1_epi16(1);
    const __m512i cbWeights = Weights(kCbBlue, kCbGreen), cbRed = Weights(kCbRed, kChromaRounding);
    const __m512i crWeights = Weights(kCrRed, kCrGreen), crBlue = Weights(kCrBlue, kChromaRounding);
    const Channels64 t = LoadScaled<kScales>(top + 3 * x, multiplier);
    const Channels64 b = LoadScaled<kScales>(bottom + 3 * x, multiplier);
    // packus works within lanes, which gives pixels 16L..16L+15 in lane L.
    const __m512i lumaTop =
        _mm512_packus_epi16(LumaOf(t.low[0], t.low[1], t.low[2]), LumaOf(t.high[0], t.high[1], t.high[2]));
    const __m512i lumaBottom =
        _mm512_packus_epi16(LumaOf(b.low[0], b.low[1], b.low[2]), LumaOf(b.high[0], b.high[1], b.high[2]));
    _mm512_storeu_si512(yTop + x, lumaTop);
    _mm512_storeu_si512(yBottom + x, lumaBottom);
    // Sums of each 2x2 block per channel: rows added, then neighbours by pmaddwd with ones.
    __m512i sumLow[3], sumHigh[3];
    for (int c = 0; c < 3; ++c) {
        sumLow[c] = _mm512_madd_epi16(_mm512_add_epi16(t.low[c], b.low[c]), ones);
        sumHigh[c] = _mm512_madd_epi16(_mm512_add_epi16(t.high[c], b.high[c]), ones);
    }
    const __m512i cbWords = _mm512_packs_epi32(ChromaOf(sumLow[0], sumLow[1], sumLow[2], cbWeights, cbRed),
                                               ChromaOf(sumHigh[0], sumHigh[1], sumHigh[2], cbWeights, cbRed));
    const __m512i crWords = _mm512_packs_epi32(ChromaOf(sumLow[2], sumLow[1], sumLow[0], crWeights, crBlue),
                                               ChromaOf(sumHigh[2], sumHigh[1], sumHigh[0], crWeights, crBlue));
    // Lane L: Cb then Cr of blocks 8L..8L+7; in order: Cb 0..31, then Cr 0..31.
    const __m512i order = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
    const __m512i chroma = _mm512_permutexvar_epi64(order, _mm512_packus_epi16(cbWords, crWords));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(cb + x / 2), _mm512_castsi512_si256(chroma));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(cr + x / 2), _mm512_extracti64x4_epi64(chroma, 1));
}

template <bool kScales>
void ConvertRows(std::uint8_t* yPlane, std::uint8_t* cbPlane, std::uint8_t* crPlane, const std::uint8_t* source,
                 std::ptrdiff_t stride, int width, int rows, const ColourScale& scale) {
    const __m512i multiplier = _mm512_set1_epi16(std::int16_t(scale.multiplier));
    for (int r = 0; r < rows / 2; ++r) {
        const std::uint8_t* top = source + 2 * r * stride;
        const std::uint8_t* bottom = top + stride;
        std::uint8_t* yTop = yPlane + 2 * std::size_t(r) * std::size_t(width);
        std::uint8_t* yBottom = yTop + width;
        std::uint8_t* cb = cbPlane + std::size_t(r) * std::size_t(width / 2);
        std::uint8_t* cr = crPlane + std::size_t(r) * std::size_t(width / 2);
        int x = 0;
        for (; x + 64 <= width; x += 64) Convert64<kScales>(top, bottom, yTop, yBottom, cb, cr, x, multiplier);
        // The last 64 pixels again, overlapping the ones done: the same
        // samples come out, and nothing beyond the row is read.
        if (x < width) Convert64<kScales>(top, bottom, yTop, yBottom, cb, cr, width - 64, multiplier);
    }
}

}  // namespace

void FastConvertToYCbCr420Avx512(std::uint8_t* yPlane, std::uint8_t* cbPlane, std::uint8_t* crPlane,
                                 const std::uint8_t* source, std::ptrdiff_t sourceStride, int width, int rows,
                                 const ColourScale& scale) {
    if (scale.multiplier == 0 || width < 64) {
        FastConvertToYCbCr420Avx2(yPlane, cbPlane, crPlane, source, sourceStride, width, rows, scale);
    } else if (scale.multiplier == 65536) {
        ConvertRows<false>(yPlane, cbPlane, crPlane, source, sourceStride, width, rows, scale);
    } else {
        ConvertRows<true>(yPlane, cbPlane, crPlane, source, sourceStride, width, rows, scale);
    }
}

}  // namespace ruvelo
