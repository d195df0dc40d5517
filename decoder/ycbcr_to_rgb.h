// Colour conversion back: full-range BT.601 Y, Cb, Cr planes (4:2:0) to red-green-blue pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decoder/xqi_decoder.h"

namespace ruvelo {

// width x height pixels of red, green, blue bytes, rows top to bottom,
// stride 3 * width. Each chrominance sample serves the 2 x 2 pixels it was
// made from (nearest sample, no interpolation). With Cb' = Cb - 128 and
// Cr' = Cr - 128, the exact inverse of the encoder's integer weights
// (Y = (77 R + 150 G + 29 B) / 256, Cb' = (128 B - 85 G - 43 R) / 256,
// Cr' = (128 R - 107 G - 21 B) / 256):
//   R = Y + 0.003036 Cb' + 1.399457 Cr'
//   G = Y - 0.344228 Cb' - 0.717202 Cr'
//   B = Y + 1.772431 Cb' - 0.006137 Cr'
// each rounded to nearest and clipped to 0..255. These are the familiar
// 1.402, 0.344, 0.714 and 1.772 of full-range BT.601, moved by the
// rounding of the encoder's weights to 1/256. The weights are written out
// here rather than taken from encoder/colour_weights.h on purpose: the
// decoder is an independent check on the encoder, and a changed weight
// there shows here as a colour that no longer comes back.
std::vector<std::uint8_t> ConvertToRgb(const DecodedPlanes& planes);

// One pixel of ConvertToRgb from its Y and (not yet less 128) Cb and Cr;
// also of a picture made smaller, from the means of the samples it covers.
void YCbCrToRgb(double y, double cb, double cr, std::uint8_t* rgb);

// The same pixels into rows of `stride` bytes (at least 3 * width) at `rgb`.
void ConvertToRgb(const DecodedPlanes& planes, std::uint8_t* rgb, std::size_t stride);

}  // namespace ruvelo
