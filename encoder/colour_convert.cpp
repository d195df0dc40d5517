/*
 * Converts a whole image of tightly packed blue, green, red rows to Y, Cb and Cr planes, computing
 * the brightness scaling afresh for each channel value. Every 2x2 block is scaled first; its four
 * pixels then give four Y samples, and their channel sums give one Cb and one Cr. The band kernels
 * have to match these bytes, so a change to the arithmetic here must be made there too.
 */
#include "encoder/colour_convert.h"

#include <cassert>
#include <cstddef>

#include "encoder/colour_weights.h"

namespace ruvelo {
namespace {

struct ScaledPixel {
    int blue;
    int green;
    int red;
};

// trunc(v * d) with the product rounded to double; with d <= 1 the result
// stays within 0..255.
int ScaleChannel(std::uint8_t value, double reciprocal) {
    // The cast drops the fraction: 255 * 0.5 = 127.5 becomes 127. MakeColourScale builds its table
    // from the same steps.
    return static_cast<int>(double(value) * reciprocal);
}

ScaledPixel ScalePixel(const std::uint8_t* bgr, double reciprocal) {
    return {ScaleChannel(bgr[0], reciprocal), ScaleChannel(bgr[1], reciprocal),
            ScaleChannel(bgr[2], reciprocal)};
}

std::uint8_t LumaOf(const ScaledPixel& p) { return Luma(p.red, p.green, p.blue); }

}  // namespace

void ConvertToYCbCr420(std::uint8_t* yPlane, std::uint8_t* cbPlane, std::uint8_t* crPlane,
                       const std::uint8_t* source, int width, int height, float divisor) {
    // Both dimensions must be even because the loops advance by whole 2x2 blocks.
    assert(width % 2 == 0 && height % 2 == 0);
    assert(divisor >= 1.0f && divisor <= 2.0f);
    const double reciprocal = 1.0 / double(divisor);
    // Rows follow each other without padding. Working in std::size_t keeps large images from
    // overflowing int.
    const std::size_t stride = 3 * std::size_t(width);

    for (int r = 0; r < height / 2; ++r) {
        const std::uint8_t* top = source + 2 * std::size_t(r) * stride;
        const std::uint8_t* bottom = top + stride;
        std::uint8_t* yTop = yPlane + 2 * std::size_t(r) * std::size_t(width);
        std::uint8_t* yBottom = yTop + width;
        std::uint8_t* cb = cbPlane + std::size_t(r) * std::size_t(width / 2);
        std::uint8_t* cr = crPlane + std::size_t(r) * std::size_t(width / 2);

        for (int c = 0; c < width / 2; ++c) {
            const ScaledPixel p[4] = {
                ScalePixel(top + 6 * c, reciprocal), ScalePixel(top + 6 * c + 3, reciprocal),
                ScalePixel(bottom + 6 * c, reciprocal), ScalePixel(bottom + 6 * c + 3, reciprocal)};
            yTop[2 * c] = LumaOf(p[0]);
            yTop[2 * c + 1] = LumaOf(p[1]);
            yBottom[2 * c] = LumaOf(p[2]);
            yBottom[2 * c + 1] = LumaOf(p[3]);

            // Chroma comes from the already scaled and truncated values, so scaling the sum
            // instead could change the result.
            const int sumBlue = p[0].blue + p[1].blue + p[2].blue + p[3].blue;
            const int sumGreen = p[0].green + p[1].green + p[2].green + p[3].green;
            const int sumRed = p[0].red + p[1].red + p[2].red + p[3].red;
            cb[c] = BlockCb(sumBlue, sumGreen, sumRed);
            cr[c] = BlockCr(sumRed, sumGreen, sumBlue);
        }
    }
}

}  // namespace ruvelo
