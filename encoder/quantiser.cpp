#include "encoder/quantiser.h"

#include <cassert>
#include <cstdlib>

namespace ruvelo {

// ISO/IEC 11172-2, 2.4.4.2: default intra_quantizer_matrix. The decoder
// keeps its own copy (decoder/mpeg1_codes.cpp) on purpose, as an
// independent check.
const std::array<std::uint8_t, 64> IntraQuantMatrix = {
    8,  16, 19, 22, 26, 27, 29, 34,
    16, 16, 22, 24, 27, 29, 34, 37,
    19, 22, 26, 27, 29, 34, 34, 38,
    22, 22, 26, 27, 29, 34, 37, 40,
    22, 26, 27, 29, 32, 35, 40, 48,
    26, 27, 29, 32, 35, 40, 48, 58,
    26, 27, 29, 34, 38, 46, 56, 69,
    27, 29, 35, 38, 46, 56, 69, 83,
};

void QuantizeIntraBlock(CoefficientBlock& block, int quantiser) {
    assert(quantiser >= kMinQuantiser && quantiser <= kMaxQuantiser);

    // DC: v / 8 rounded to nearest, halves away from zero, whatever the quantiser.
    const int dc = block[0];
    block[0] = static_cast<std::int16_t>(dc >= 0 ? (dc + 4) / 8 : -((4 - dc) / 8));

    // The rounding offset is 3q/4 rounded ((3q + 2) >> 2 = floor(0.75q + 0.5)).
    // With a step of 2q that is 3/8 of a step, so a coefficient goes up to the
    // next level only from 5/8 of the way there, not from half way: a dead zone
    // a little wider than plain rounding, which costs little error and spares
    // the bits of many small coefficients. It is the intra rounding MPEG-1 and
    // MPEG-2 encoders have long used, and every golden stream rests on it.
    const int offset = (3 * quantiser + 2) >> 2;
    const int step = 2 * quantiser;
    for (int i = 1; i < 64; ++i) {
        const int v = block[i];
        const int weight = IntraQuantMatrix[i];
        // |v| <= 1024, so 32|v| + weight/2 fits easily in 32 bits.
        const int t = (32 * std::abs(v) + (weight >> 1)) / weight;
        int level = (t + offset) / step;
        if (level > 255) level = 255;
        block[i] = static_cast<std::int16_t>(v < 0 ? -level : level);
    }
}

}  // namespace ruvelo
