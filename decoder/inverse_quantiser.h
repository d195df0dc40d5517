// Inverse quantisation of intra blocks: DC times 8, AC weighted by the default intra matrix and the scale.
#pragma once

#include <array>

namespace ruvelo {

// `levels` in raster order with the predicted DC level (0..255) at [0];
// `scale` 1..31. Returns DCT coefficients within -2048..2047.
std::array<int, 64> InverseQuantizeIntra(const std::array<int, 64>& levels, int scale);

}  // namespace ruvelo
