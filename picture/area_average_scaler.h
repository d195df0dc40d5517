// Area-average scaler: red-green-blue pixels shrunk so that each pixel is the exact average of the area it covers.
#pragma once

#include <cstdint>
#include <vector>

#include "picture/fit_size.h"

namespace ruvelo {

// Beside the Lanczos filter of ScaledReader, which streams a picture into
// the encoder, this one works on a whole decoded picture in memory and
// blends nothing beyond each output pixel's own area: for a small picture
// shown whole (decode --size, thumbnails).
//
// `rgb`: from.width x from.height pixels of red, green, blue, stride
// 3 * width. Each pixel returned is the exact average of the part of the
// picture it covers, a source pixel cut by its edge counting by the part
// inside, rounded to nearest. Sides of `to` from 1 up to those of `from`.
std::vector<std::uint8_t> ScaleDownByAreaAverage(const std::uint8_t* rgb, PictureSize from, PictureSize to);

}  // namespace ruvelo
