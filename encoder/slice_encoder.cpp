/*
 * Prepares one macroblock row for coding: Encode converts the pixel band into planes with the
 * chosen kernels, then passes them to CodeSlice with a single target. The planes live in band_ and
 * are replaced on every call, so one SliceEncoder must not be used by two threads at once.
 */
#include "encoder/slice_encoder.h"

#include <cassert>

#include "encoder/plane_slice.h"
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
    // Bits are rounded up to bytes before the slack is added, so even the 38 header bits count as
    // 5 bytes.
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

    SliceTarget target{&settings, out};
    CodeSlice({y, cb, cr, lumaStride}, row, {&target, 1});
    // The length comes back through the target, so it is read only after CodeSlice returns.
    return target.bytes;
}

}  // namespace ruvelo
