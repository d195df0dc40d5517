/*
 * Lifts an 8 x 8 square out of a wider sample plane, centring its values on zero by subtracting
 * 128.
 */
#include "encoder/block_extract.h"

namespace ruvelo {

void FastExtractBlockDifferenceScalar(const std::uint8_t* samples, std::size_t stride, CoefficientBlock& block) {
    for (std::size_t r = 0; r < 8; ++r) {
        for (std::size_t c = 0; c < 8; ++c) {
            block[8 * r + c] = static_cast<std::int16_t>(int(samples[r * stride + c]) - 128);
        }
    }
}

}  // namespace ruvelo
