/*
 * Turns decoded 4:2:0 planes into RGB bytes, pairing each luminance sample with the chrominance
 * sample its 2 x 2 square shares. The vector overload allocates tightly packed rows and hands them
 * to the stride overload, which converts pixel by pixel through YCbCrToRgb.
 */
#include "decoder/ycbcr_to_rgb.h"

#include <algorithm>
#include <cmath>

namespace ruvelo {
namespace {

// The clamp comes before the cast because converting an out-of-range double to an 8-bit integer is
// undefined; 254.5 gives 255 and -3.2 gives 0.
std::uint8_t ToByte(double value) { return std::uint8_t(std::clamp(std::floor(value + 0.5), 0.0, 255.0)); }

}  // namespace

void YCbCrToRgb(double y, double cb, double cr, std::uint8_t* rgb) {
    cb -= 128.0;
    cr -= 128.0;
    rgb[0] = ToByte(y + 0.003036 * cb + 1.399457 * cr);
    rgb[1] = ToByte(y - 0.344228 * cb - 0.717202 * cr);
    rgb[2] = ToByte(y + 1.772431 * cb - 0.006137 * cr);
}

void ConvertToRgb(const DecodedPlanes& planes, std::uint8_t* rgb, std::size_t stride) {
    const std::size_t width = std::size_t(planes.width);
    const std::size_t height = std::size_t(planes.height);
    for (std::size_t row = 0; row < height; ++row) {
        std::uint8_t* pixel = rgb + row * stride;
        for (std::size_t column = 0; column < width; ++column, pixel += 3) {
            // Chrominance rows are width / 2 long: at width 16, row 3, column 5 reads sample 1 * 8
            // + 2 = 10.
            const std::size_t chroma = (row / 2) * (width / 2) + column / 2;
            YCbCrToRgb(planes.y[row * width + column], planes.cb[chroma], planes.cr[chroma], pixel);
        }
    }
}

std::vector<std::uint8_t> ConvertToRgb(const DecodedPlanes& planes) {
    std::vector<std::uint8_t> rgb(std::size_t(planes.width) * std::size_t(planes.height) * 3);
    ConvertToRgb(planes, rgb.data(), 3 * std::size_t(planes.width));
    return rgb;
}

}  // namespace ruvelo
