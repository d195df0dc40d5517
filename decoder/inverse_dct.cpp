#include "decoder/inverse_dct.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ruvelo {
namespace {

// basis[8k + j]: frequency k at sample j, C(k)/2 cos((2j + 1) k pi / 16).
std::array<double, 64> BuildBasis() {
    std::array<double, 64> basis{};
    for (int k = 0; k < 8; ++k) {
        const double scale = k == 0 ? std::sqrt(0.125) : 0.5;
        for (int j = 0; j < 8; ++j) basis[8 * k + j] = scale * std::cos((2 * j + 1) * k * std::numbers::pi / 16);
    }
    return basis;
}

const std::array<double, 64>& Basis() {
    static const std::array<double, 64> basis = BuildBasis();
    return basis;
}

}  // namespace

void InverseDct(const std::array<int, 64>& coefficients, std::uint8_t* samples, std::size_t stride) {
    const std::array<double, 64>& basis = Basis();

    // Columns first: partial[8r + m] = sum over k of basis(k, r) * F[k][m].
    // Most high-frequency rows are zero; skipping them changes no result.
    std::array<double, 64> partial{};
    for (int k = 0; k < 8; ++k) {
        const int* row = &coefficients[std::size_t(8 * k)];
        if (std::all_of(row, row + 8, [](int c) { return c == 0; })) continue;
        for (int r = 0; r < 8; ++r) {
            const double weight = basis[std::size_t(8 * k + r)];
            for (int m = 0; m < 8; ++m) partial[std::size_t(8 * r + m)] += weight * row[m];
        }
    }

    // Then rows: sample[r][c] = sum over m of partial[r][m] * basis(m, c).
    for (int r = 0; r < 8; ++r) {
        std::uint8_t* out = samples + std::size_t(r) * stride;
        for (int c = 0; c < 8; ++c) {
            double sum = 0.0;
            for (int m = 0; m < 8; ++m) sum += partial[std::size_t(8 * r + m)] * basis[std::size_t(8 * m + c)];
            out[c] = std::uint8_t(std::clamp(std::floor(sum + 0.5), 0.0, 255.0));
        }
    }
}

}  // namespace ruvelo
