/*
 * Converts rows of blue, green, red bytes to Y, Cb and Cr planes, with one Cb and one Cr sample
 * for each 2x2 block of pixels. MakeColourScale has to run first: its table feeds the scalar path,
 * and the multiplier derived from that table lets vector kernels reproduce it. ConvertPixelPairs
 * handles one pair of rows, so other kernels can also hand it narrow rows or leftover pixels.
 */
#include "encoder/colour_band.h"

#include <cassert>
#include <cstddef>

#include "encoder/colour_weights.h"

namespace ruvelo {
namespace {

// The smallest multiplier m with (v * m) >> 16 == scaled[v] for all v, or 0.
std::uint32_t FindMultiplier(const std::array<std::uint8_t, 256>& scaled) {
    std::uint32_t low = 0;
    std::uint32_t high = 65536;
    // Each v narrows the range of multipliers that fit. For divisor 2, v = 2 scales to 1 and
    // raises low to 32768, while v = 255 scales to 127 and brings high down to 32896.
    for (std::uint32_t v = 1; v < 256; ++v) {
        // scaled[v] * 2^16 <= v * m < (scaled[v] + 1) * 2^16
        const std::uint32_t from = (std::uint32_t(scaled[v]) * 65536 + v - 1) / v;
        const std::uint32_t to = ((std::uint32_t(scaled[v]) + 1) * 65536 - 1) / v;
        if (from > low) low = from;
        if (to < high) high = to;
    }
    if (low > high || scaled[0] != 0) return 0;
    for (std::uint32_t v = 0; v < 256; ++v) {
        if ((v * low) >> 16 != scaled[v]) return 0;
    }
    return low;
}

}  // namespace

ColourScale MakeColourScale(float divisor) {
    assert(divisor >= 1.0f && divisor <= 2.0f);
    ColourScale scale{};
    // The very expression ConvertToYCbCr420 evaluates for each channel.
    const double reciprocal = 1.0 / double(divisor);
    // Truncation, not rounding: for divisor 2, 255 * 0.5 = 127.5 gives 127. A divisor below 1
    // could give values too large for a byte.
    for (int v = 0; v < 256; ++v) scale.scaled[v] = static_cast<std::uint8_t>(static_cast<int>(double(v) * reciprocal));
    scale.multiplier = FindMultiplier(scale.scaled);
    return scale;
}

void ConvertPixelPairs(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* yTop, std::uint8_t* yBottom,
                       std::uint8_t* cb, std::uint8_t* cr, int pairs, const ColourScale& scale) {
    const std::uint8_t* s = scale.scaled.data();
    for (int c = 0; c < pairs; ++c, top += 6, bottom += 6) {
        const int b0 = s[top[0]], g0 = s[top[1]], r0 = s[top[2]];
        const int b1 = s[top[3]], g1 = s[top[4]], r1 = s[top[5]];
        const int b2 = s[bottom[0]], g2 = s[bottom[1]], r2 = s[bottom[2]];
        const int b3 = s[bottom[3]], g3 = s[bottom[4]], r3 = s[bottom[5]];
        yTop[2 * c] = Luma(r0, g0, b0);
        yTop[2 * c + 1] = Luma(r1, g1, b1);
        yBottom[2 * c] = Luma(r2, g2, b2);
        yBottom[2 * c + 1] = Luma(r3, g3, b3);
        // The sums stay unaveraged, at most 4 * 255 = 1020, so no precision is lost before the
        // chroma weights apply.
        const int sumBlue = b0 + b1 + b2 + b3;
        const int sumGreen = g0 + g1 + g2 + g3;
        const int sumRed = r0 + r1 + r2 + r3;
        cb[c] = BlockCb(sumBlue, sumGreen, sumRed);
        cr[c] = BlockCr(sumRed, sumGreen, sumBlue);
    }
}

void FastConvertToYCbCr420Scalar(std::uint8_t* yPlane, std::uint8_t* cbPlane, std::uint8_t* crPlane,
                                 const std::uint8_t* source, std::ptrdiff_t stride, int width, int rows,
                                 const ColourScale& scale) {
    assert(width % 2 == 0 && rows % 2 == 0);
    for (int r = 0; r < rows / 2; ++r) {
        // The offset is computed signed, so a negative stride walks backwards through the source
        // while the planes still fill forwards.
        const std::uint8_t* top = source + 2 * r * stride;
        std::uint8_t* yTop = yPlane + 2 * std::size_t(r) * std::size_t(width);
        ConvertPixelPairs(top, top + stride, yTop, yTop + width, cbPlane + std::size_t(r) * std::size_t(width / 2),
                          crPlane + std::size_t(r) * std::size_t(width / 2), width / 2, scale);
    }
}

}  // namespace ruvelo
