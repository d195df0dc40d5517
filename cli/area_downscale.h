// Area downscale: red-green-blue pixels shrunk so that each pixel is the average of the area it covers.
#pragma once

#include <cstdint>
#include <vector>

namespace ruvelo::cli {

struct PictureSize {
    int width = 0;
    int height = 0;

    bool operator==(const PictureSize&) const = default;
};

// A width x height picture brought within `bound` on its longer side, the
// shorter one scaled alike and rounded to nearest (at least 1); the size
// itself when it already fits, so a picture is never enlarged. bound >= 1.
PictureSize FitWithin(PictureSize size, int bound);

// `rgb`: from.width x from.height pixels of red, green, blue, stride
// 3 * width. Each pixel returned is the exact average of the part of the
// picture it covers, a source pixel cut by its edge counting by the part
// inside, rounded to nearest. Sides of `to` from 1 up to those of `from`.
std::vector<std::uint8_t> DownscaleByArea(const std::uint8_t* rgb, PictureSize from, PictureSize to);

}  // namespace ruvelo::cli
