// CoefficientBlock and PlaneSet: the two data shapes every encoder stage shares.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ruvelo {

// 64 values of one 8x8 block in raster order (index 8 * row + column).
// As samples: level-shifted values -128..127. As coefficients: index 8k + m
// holds vertical frequency k and horizontal frequency m. Quantized levels
// stay in raster order for QuantizeIntraBlock and CodeIntraBlock, which
// reads them in zigzag order; the quantiser kernels leave them in zigzag
// order for FastCodeIntraBlock.
using CoefficientBlock = std::array<std::int16_t, 64>;

// One picture's Y plane (width x height, stride width) followed by its Cb
// and Cr planes (width/2 x height/2 each, stride width/2), in one block of
// memory. Width and height are even.
class PlaneSet {
public:
    PlaneSet(int width, int height)
        : width_(width), height_(height),
          bytes_(LumaSize() + 2 * ChromaSize()) {}

    int Width() const { return width_; }
    int Height() const { return height_; }

    std::uint8_t* Y() { return bytes_.data(); }
    std::uint8_t* Cb() { return bytes_.data() + LumaSize(); }
    std::uint8_t* Cr() { return bytes_.data() + LumaSize() + ChromaSize(); }
    const std::uint8_t* Y() const { return bytes_.data(); }
    const std::uint8_t* Cb() const { return bytes_.data() + LumaSize(); }
    const std::uint8_t* Cr() const { return bytes_.data() + LumaSize() + ChromaSize(); }

    std::vector<std::uint8_t>& Bytes() { return bytes_; }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

    std::size_t LumaSize() const { return std::size_t(width_) * std::size_t(height_); }
    std::size_t ChromaSize() const { return LumaSize() / 4; }

private:
    int width_;
    int height_;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace ruvelo
