#include "encoder/dct.h"

#include <cfloat>
#include <cmath>

// The coefficients depend on every product and sum being rounded to double
// as it is formed; wider intermediates would change bytes of the output.
static_assert(FLT_EVAL_METHOD == 0, "the encoder needs IEEE double evaluation (no x87 excess precision)");

namespace ruvelo {

// C(i) cos(theta) for the double theta = ((j + 0.5) i) (pi/8), each the
// nearest double, written out: maths libraries' cosines differ in the last
// bit at some of these angles (emscripten's at three), and every build must
// give the same coefficients.
constexpr DctMatrixTable kDctMatrix = {
    0x1.6a09e667f3bcdp-2, 0x1.6a09e667f3bcdp-2, 0x1.6a09e667f3bcdp-2, 0x1.6a09e667f3bcdp-2, 0x1.6a09e667f3bcdp-2, 0x1.6a09e667f3bcdp-2, 0x1.6a09e667f3bcdp-2, 0x1.6a09e667f3bcdp-2,
    0x1.f6297cff75cbp-2, 0x1.a9b66290ea1a3p-2, 0x1.1c73b39ae68c9p-2, 0x1.8f8b83c69a60dp-4, -0x1.8f8b83c69a608p-4, -0x1.1c73b39ae68c6p-2, -0x1.a9b66290ea1a4p-2, -0x1.f6297cff75cbp-2,
    0x1.d906bcf328d46p-2, 0x1.87de2a6aea964p-3, -0x1.87de2a6aea962p-3, -0x1.d906bcf328d46p-2, -0x1.d906bcf328d47p-2, -0x1.87de2a6aea96dp-3, 0x1.87de2a6aea967p-3, 0x1.d906bcf328d44p-2,
    0x1.a9b66290ea1a3p-2, -0x1.8f8b83c69a608p-4, -0x1.f6297cff75cbp-2, -0x1.1c73b39ae68c8p-2, 0x1.1c73b39ae68c5p-2, 0x1.f6297cff75cbp-2, 0x1.8f8b83c69a61dp-4, -0x1.a9b66290ea1a2p-2,
    0x1.6a09e667f3bcdp-2, -0x1.6a09e667f3bccp-2, -0x1.6a09e667f3bcep-2, 0x1.6a09e667f3bcbp-2, 0x1.6a09e667f3bcep-2, -0x1.6a09e667f3bc5p-2, -0x1.6a09e667f3bc9p-2, 0x1.6a09e667f3bc4p-2,
    0x1.1c73b39ae68c9p-2, -0x1.f6297cff75cbp-2, 0x1.8f8b83c69a60cp-4, 0x1.a9b66290ea1a5p-2, -0x1.a9b66290ea1a2p-2, -0x1.8f8b83c69a602p-4, 0x1.f6297cff75cb2p-2, -0x1.1c73b39ae68c2p-2,
    0x1.87de2a6aea964p-3, -0x1.d906bcf328d47p-2, 0x1.d906bcf328d44p-2, -0x1.87de2a6aea965p-3, -0x1.87de2a6aea971p-3, 0x1.d906bcf328d46p-2, -0x1.d906bcf328d43p-2, 0x1.87de2a6aea95fp-3,
    0x1.8f8b83c69a60dp-4, -0x1.1c73b39ae68c8p-2, 0x1.a9b66290ea1a5p-2, -0x1.f6297cff75cb2p-2, 0x1.f6297cff75cbp-2, -0x1.a9b66290ea1a1p-2, 0x1.1c73b39ae68c2p-2, -0x1.8f8b83c69a616p-4,
};

DctMatrixTable BuildDctMatrix() { return kDctMatrix; }

const DctMatrixTable& DctMatrix() { return kDctMatrix; }

void ForwardDct(CoefficientBlock& block) {
    const DctMatrixTable& basis = DctMatrix();

    // Row pass: rows[r][k] = sum over j = 0..7, in order, of x[r][j] * basis(k, j).
    double rows[64];
    for (int r = 0; r < 8; ++r) {
        for (int k = 0; k < 8; ++k) {
            double sum = 0.0;
            for (int j = 0; j < 8; ++j) sum += double(block[8 * r + j]) * basis[8 * k + j];
            rows[8 * r + k] = sum;
        }
    }

    // Column pass: sum over r = 0..7, in order, of basis(k, r) * rows[r][m].
    for (int m = 0; m < 8; ++m) {
        for (int k = 0; k < 8; ++k) {
            double sum = 0.0;
            for (int r = 0; r < 8; ++r) sum += basis[8 * k + r] * rows[8 * r + m];
            // Exact halves round toward minus infinity; |result| <= 1024.
            block[8 * k + m] = static_cast<std::int16_t>(std::floor(sum + 0.499999));
        }
    }
}

}  // namespace ruvelo
