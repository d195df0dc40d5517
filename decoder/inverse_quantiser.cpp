#include "decoder/inverse_quantiser.h"

#include <algorithm>

#include "decoder/mpeg1_codes.h"

namespace ruvelo {

std::array<int, 64> InverseQuantizeIntra(const std::array<int, 64>& levels, int scale) {
    std::array<int, 64> coefficients{};
    coefficients[0] = 8 * levels[0];
    for (std::size_t i = 1; i < 64; ++i) {
        const int level = levels[i];
        if (level == 0) continue;
        // Division truncates toward zero, as the decoding process requires.
        int value = 2 * level * scale * kDefaultIntraMatrix[i] / 16;
        // Mismatch control: even values move one step toward zero.
        if (value % 2 == 0) value -= value > 0 ? 1 : -1;
        coefficients[i] = std::clamp(value, -2048, 2047);
    }
    return coefficients;
}

}  // namespace ruvelo
