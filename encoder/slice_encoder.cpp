#include "encoder/slice_encoder.h"

#include <array>
#include <cassert>

#include "encoder/table_block_coder.h"
#include "encoder/xqi_format.h"

namespace ruvelo {

SliceSettings::SliceSettings(int pictureWidth, float divisor, int quantiserValue, const EncoderKernels& kernelsToUse)
    : width(pictureWidth),
      quantiser(quantiserValue),
      scale(MakeColourScale(divisor)),
      reciprocals(MakeQuantiserReciprocals(quantiserValue)),
      kernels(kernelsToUse) {}

std::size_t SliceBufferBytes(int macroblocks) {
    // Start code, scale and extra bit; per macroblock its 2 header bits and six blocks.
    const std::size_t bits = 32 + 5 + 1 + std::size_t(macroblocks) * (2 + 6 * std::size_t(kMaxBlockBits));
    return (bits + 7) / 8 + kWordWriterSlack;
}

SliceEncoder::SliceEncoder(int width) : band_(24 * std::size_t(width)) {}

std::size_t SliceEncoder::Encode(const SliceSettings& settings, const std::uint8_t* band, int row, std::uint8_t* out) {
    const int width = settings.width;
    assert(band_.size() == 24 * std::size_t(width));  // rows sized for this width
    assert(row >= 0 && row < kMaxXqiHeight / 16);      // a slice start code
    const std::size_t lumaStride = std::size_t(width);
    const std::size_t chromaStride = lumaStride / 2;
    std::uint8_t* y = band_.data();
    std::uint8_t* cb = y + 16 * lumaStride;
    std::uint8_t* cr = cb + 8 * chromaStride;
    const EncoderKernels& kernels = settings.kernels;
    kernels.convertToYCbCr420(y, cb, cr, band, 3 * std::ptrdiff_t(width), width, 16, settings.scale);

    WordWriter writer(out);
    PutBits(writer, kFirstSliceStartCode + static_cast<std::uint32_t>(row), 32);
    PutBits(writer, static_cast<std::uint32_t>(settings.quantiser >> 1) << 1, 6);  // scale, extra slice bit 0
    std::array<std::int32_t, 3> predictors{};
    CoefficientBlock block;
    for (int x = 0; x < width; x += 16) {
        PutBits(writer, 0b11, 2);  // address increment 1, macroblock type intra
        for (int k = 0; k < 6; ++k) {
            if (k < 4) {
                const std::size_t offset = std::size_t(8 * (k / 2)) * lumaStride + std::size_t(x + 8 * (k % 2));
                kernels.extractBlockDifference(y + offset, lumaStride, block);
            } else {
                kernels.extractBlockDifference((k == 4 ? cb : cr) + std::size_t(x / 2), chromaStride, block);
            }
            kernels.forwardDct(block);
            const std::uint64_t nonZero = kernels.quantizeIntraBlock(block, settings.reciprocals);
            const int component = k < 4 ? 0 : k - 3;
            FastCodeIntraBlock(writer, block, nonZero, predictors[std::size_t(component)], component);
        }
    }
    return FinishBytes(writer);
}

}  // namespace ruvelo
