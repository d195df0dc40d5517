// Colour conversion: brightness-scaled BGR pixels to full-range Y and 4:2:0 Cb, Cr.
#pragma once

#include <cstdint>

namespace ruvelo {

// Fills the three planes of one PlaneSet from `source` (width x height
// blue-green-red pixels, rows top to bottom, stride exactly 3 * width).
// Preconditions: width and height positive and even; 1.0 <= divisor <= 2.0.
void ConvertToYCbCr420(std::uint8_t* yPlane, std::uint8_t* cbPlane, std::uint8_t* crPlane,
                       const std::uint8_t* source, int width, int height, float divisor);

}  // namespace ruvelo
