// Inverse DCT: the orthonormal 8x8 inverse transform in double precision, rounded and clipped to samples.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ruvelo {

// `coefficients` in raster order (index 8k + m: vertical frequency k,
// horizontal m). Writes 8 rows of 8 samples, each rounded to nearest and
// clipped to 0..255, starting at `samples` with `stride` bytes per row.
void InverseDct(const std::array<int, 64>& coefficients, std::uint8_t* samples, std::size_t stride);

}  // namespace ruvelo
