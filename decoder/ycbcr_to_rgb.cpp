#include "decoder/ycbcr_to_rgb.h"

#include <algorithm>
#include <cmath>

namespace ruvelo {
namespace {

std::uint8_t ToByte(double value) { return std::uint8_t(std::clamp(std::floor(value + 0.5), 0.0, 255.0)); }

}  // namespace

void ConvertToRgb(const DecodedPlanes& planes, std::uint8_t* rgb, std::size_t stride) {
    const std::size_t width = std::size_t(planes.width);
    const std::size_t height = std::size_t(planes.height);
    for (std::size_t row = 0; row < height; ++row) {
        std::uint8_t* pixel = rgb + row * stride;
        for (std::size_t column = 0; column < width; ++column, pixel += 3) {
            const std::size_t chroma = (row / 2) * (width / 2) + column / 2;
            const double y = planes.y[row * width + column];
            const double cb = planes.cb[chroma] - 128.0;
            const double cr = planes.cr[chroma] - 128.0;
            pixel[0] = ToByte(y + 0.003036 * cb + 1.399457 * cr);
            pixel[1] = ToByte(y - 0.344228 * cb - 0.717202 * cr);
            pixel[2] = ToByte(y + 1.772431 * cb - 0.006137 * cr);
        }
    }
}

std::vector<std::uint8_t> ConvertToRgb(const DecodedPlanes& planes) {
    std::vector<std::uint8_t> rgb(std::size_t(planes.width) * std::size_t(planes.height) * 3);
    ConvertToRgb(planes, rgb.data(), 3 * std::size_t(planes.width));
    return rgb;
}

}  // namespace ruvelo
