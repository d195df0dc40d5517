/*
 * Turns 16 rows of pixels into one coded slice in a caller's buffer. Encode first converts the
 * band into its own Y, Cb and Cr rows, then takes each macroblock through level shift, DCT,
 * quantising and table coding before going on to the next. SliceSettings holds what is computed
 * once per encode, while band_ is overwritten by every call, so concurrent calls need separate
 * encoders.
 */
#include "slice_encoder.h"

#include <cassert>

#include "table_block_coder.h"
#include "xqi_format.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace ruvelo {
namespace {

// block[8r + c] = samples[r * stride + c] - 128: the difference from the
// all-128 reference picture.
void ExtractLevelShifted(const std::uint8_t* samples, std::size_t stride, CoefficientBlock& block) {
#if defined(__x86_64__)
    // Interleaving with zero widens eight unsigned bytes to 16-bit values; subtracting 128 then
    // maps 0 to -128 and 255 to 127 without wrapping.
    const __m128i zero = _mm_setzero_si128();
    const __m128i shift = _mm_set1_epi16(128);
    for (int r = 0; r < 8; ++r) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples + std::size_t(r) * stride));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block.data() + 8 * r),
                         _mm_sub_epi16(_mm_unpacklo_epi8(bytes, zero), shift));
    }
#else
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) block[8 * r + c] = static_cast<std::int16_t>(int(samples[std::size_t(r) * stride + c]) - 128);
    }
#endif
}

}  // namespace

SliceSettings::SliceSettings(int pictureWidth, float divisor, int quantiserValue)
    : width(pictureWidth),
      quantiser(quantiserValue),
      scale(MakeColourScale(divisor)),
      reciprocals(MakeQuantiserReciprocals(quantiserValue)),
      dct(FastForwardDct()) {}

std::size_t MaxSliceBytes(int macroblocks) {
    // Start code, scale and extra bit; per macroblock its 2 header bits and six blocks.
    const std::size_t bits = 32 + 5 + 1 + std::size_t(macroblocks) * (2 + 6 * std::size_t(kMaxBlockBits));
    // Rounds up to whole bytes: the 38 fixed bits alone would need (38 + 7) / 8 = 5.
    return (bits + 7) / 8;
}

// 16 luma rows plus two chroma planes of 8 half-width rows come to 16 + 4 + 4 = 24 bytes per pixel
// of width.
SliceEncoder::SliceEncoder(int width) : band_(24 * std::size_t(width)) {}

std::size_t SliceEncoder::Encode(const SliceSettings& settings, const std::uint8_t* band, int row, std::uint8_t* out,
                                 std::array<std::int32_t, 3>& predictors) {
    const int width = settings.width;
    assert(band_.size() == 24 * std::size_t(width));  // rows sized for this width
    assert(row >= 0 && row < kMaxXqiHeight / 16);      // a slice start code
    const std::size_t lumaStride = std::size_t(width);
    const std::size_t chromaStride = lumaStride / 2;
    std::uint8_t* y = band_.data();
    std::uint8_t* cb = y + 16 * lumaStride;
    std::uint8_t* cr = cb + 8 * chromaStride;
    ConvertBand(y, cb, cr, band, 3 * std::ptrdiff_t(width), width, 16, settings.scale);

    WordWriter writer(out);
    PutBits(writer, kFirstSliceStartCode + static_cast<std::uint32_t>(row), 32);
    // Scale and extra bit go out in one call: quantiser 16 gives 8, shifted to 16, which is 01000
    // followed by 0 in six bits.
    PutBits(writer, static_cast<std::uint32_t>(settings.quantiser >> 1) << 1, 6);  // scale, extra slice bit 0
    // Reset here, so the caller may pass an uninitialised array; without the reset the slice would
    // depend on an earlier one.
    predictors = {0, 0, 0};
    // One block serves the whole row, since ExtractLevelShifted overwrites all 64 entries before
    // each transform.
    CoefficientBlock block;
    for (int x = 0; x < width; x += 16) {
        PutBits(writer, 0b11, 2);  // address increment 1, macroblock type intra
        for (int k = 0; k < 6; ++k) {
            if (k < 4) {
                ExtractLevelShifted(y + std::size_t(8 * (k / 2)) * lumaStride + std::size_t(x + 8 * (k % 2)), lumaStride, block);
            } else {
                // The band holds just 8 chroma rows, one block high, so only the column moves the
                // start.
                ExtractLevelShifted((k == 4 ? cb : cr) + std::size_t(x / 2), chromaStride, block);
            }
            settings.dct(block);
            // The returned mask describes this block's quantised values, so it must reach the
            // coder before the block is filled again.
            const std::uint64_t nonZero = QuantizeWithReciprocals(block, settings.reciprocals);
            const int component = k < 4 ? 0 : k - 3;
            CodeBlockWithTables(writer, block, nonZero, predictors[std::size_t(component)], component);
        }
    }
    return FinishBytes(writer);
}

}  // namespace ruvelo
