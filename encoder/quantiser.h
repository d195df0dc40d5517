// Intra quantiser: fixed-step DC and matrix-weighted AC levels for one block.
#pragma once

#include <array>
#include <cstdint>

#include "encoder/coefficient_block.h"

namespace ruvelo {

inline constexpr int kMinQuantiser = 2;
inline constexpr int kMaxQuantiser = 62;
inline constexpr int kDefaultQuantiser = 6;

// The default intra quantiser matrix of MPEG-1 video, raster order.
extern const std::array<std::uint8_t, 64> IntraQuantMatrix;

// Replaces the coefficients by quantised levels in place: DC in -128..127,
// AC in -255..255. Precondition: kMinQuantiser <= quantiser <= kMaxQuantiser.
void QuantizeIntraBlock(CoefficientBlock& block, int quantiser);

}  // namespace ruvelo
