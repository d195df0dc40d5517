#include "decoder/inverse_dct.h"

#include <algorithm>
#include <cmath>

#include "encoder/dct.h"

namespace ruvelo {

void InverseDct(const std::array<int, 64>& coefficients, std::uint8_t* samples, std::size_t stride) {
    // The forward transform's own table: entry 8k + j is frequency k at sample j.
    const DctMatrixTable& basis = DctMatrix();

    // Columns first: partial[8r + m] = sum over k of basis(k, r) * F[k][m].
    // Most high-frequency rows are zero; skipping them changes no result.
    std::array<double, 64> partial{};
    int columns = 0;  // past the last column holding a coefficient
    for (int k = 0; k < 8; ++k) {
        const int* row = &coefficients[std::size_t(8 * k)];
        if (std::all_of(row, row + 8, [](int c) { return c == 0; })) continue;
        for (int m = columns; m < 8; ++m) {
            if (row[m] != 0) columns = m + 1;
        }
        for (int r = 0; r < 8; ++r) {
            const double weight = basis[std::size_t(8 * k + r)];
            for (int m = 0; m < 8; ++m) partial[std::size_t(8 * r + m)] += weight * row[m];
        }
    }

    // Then rows: sample[r][c] = sum over m, in order, of partial[r][m] * basis(m, c),
    // the eight sums of a row formed side by side. The columns past the last
    // coefficient hold zeros, whose products change no sum but a zero's sign,
    // which the rounding below cannot tell.
    for (int r = 0; r < 8; ++r) {
        double sums[8] = {};
        for (int m = 0; m < columns; ++m) {
            const double value = partial[std::size_t(8 * r + m)];
            for (int c = 0; c < 8; ++c) sums[c] += value * basis[std::size_t(8 * m + c)];
        }
        std::uint8_t* out = samples + std::size_t(r) * stride;
        for (int c = 0; c < 8; ++c) out[c] = std::uint8_t(std::clamp(std::floor(sums[c] + 0.5), 0.0, 255.0));
    }
}

}  // namespace ruvelo
