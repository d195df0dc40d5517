// BGR pixels: a picture held whole in the encoder's pixel layout, blue-green-red rows from the top.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ruvelo {

// width x height blue-green-red pixels, rows top to bottom, stride
// 3 * width, transparency already flattened: a picture decoded whole, and
// (both sides then multiples of 16) the encoder's input kept for several
// encodes or for its statistics.
struct BgrPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// The same pixels held elsewhere, such as rows stored bottom up: row i
// (from the top) starts at top + i * stride, negative for rows stored bottom
// up. |stride| >= 3 * width.
struct EncoderRows {
    int width = 0;
    int height = 0;
    const std::uint8_t* top = nullptr;
    std::ptrdiff_t stride = 0;
};

}  // namespace ruvelo
