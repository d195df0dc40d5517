#include "encoder/dct.h"

#include <cfloat>
#include <cmath>

// The coefficients depend on every product and sum being rounded to double
// as it is formed; wider intermediates would change bytes of the output.
static_assert(FLT_EVAL_METHOD == 0, "the encoder needs IEEE double evaluation (no x87 excess precision)");

namespace ruvelo {

DctMatrixTable BuildDctMatrix() {
    constexpr double kPiOver8 = 0.39269908169872414;
    DctMatrixTable matrix{};
    for (int i = 0; i < 8; ++i) {
        const double scale = i == 0 ? std::sqrt(0.125) : 0.5;
        for (int j = 0; j < 8; ++j) {
            // (j + 0.5) * i is exact; the product with pi/8 is rounded once.
            const double theta = ((j + 0.5) * i) * kPiOver8;
            matrix[8 * i + j] = scale * std::cos(theta);
        }
    }
    return matrix;
}

const DctMatrixTable& DctMatrix() {
    static const DctMatrixTable matrix = BuildDctMatrix();
    return matrix;
}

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
