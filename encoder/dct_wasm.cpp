// WebAssembly's 128-bit vectors: two outputs a lane pair, each lane forming
// ForwardDct's own products and sums in its order, rounded as it rounds.
// (The SSE2 kernel runs here too, but its conversions have no single
// WebAssembly instruction and cost more than the sums.)
#include <wasm_simd128.h>

#include "encoder/dct.h"
#include "encoder/dct_kernels.h"

namespace ruvelo {
namespace {

// out[i][0..7] = sum over t = 0..7, in order, of in[i][t] * weights[t][0..7],
// for the eight rows i. The first product stands for 0.0 + product (they
// differ only in the sign of a zero, which nothing later can tell apart).
inline void RowsTimesTable(const double* in, const double* weights, double* out) {
    for (int i = 0; i < 8; ++i) {
        v128_t accumulator[4];
        for (int t = 0; t < 8; ++t) {
            const v128_t value = wasm_f64x2_splat(in[8 * i + t]);
            for (int p = 0; p < 4; ++p) {
                const v128_t product = wasm_f64x2_mul(value, wasm_v128_load(weights + 8 * t + 2 * p));
                accumulator[p] = t == 0 ? product : wasm_f64x2_add(accumulator[p], product);
            }
        }
        for (int p = 0; p < 4; ++p) wasm_v128_store(out + 8 * i + 2 * p, accumulator[p]);
    }
}

// floor(sum + 0.499999) of two lanes, as the low two 32-bit lanes.
inline v128_t RoundedToInt32(v128_t sum) {
    return wasm_i32x4_trunc_sat_f64x2_zero(wasm_f64x2_floor(wasm_f64x2_add(sum, wasm_f64x2_splat(0.499999))));
}

}  // namespace

void FastForwardDctWasm(CoefficientBlock& block) {
    static const double* const basis = DctMatrix().data();
    static const double* const transposed = TransposedDctMatrix();

    alignas(16) double samples[64];
    for (int i = 0; i < 64; ++i) samples[i] = double(block[std::size_t(i)]);

    // Row pass against the transposed table, column pass against the rows.
    alignas(16) double rows[64];
    RowsTimesTable(samples, transposed, rows);
    alignas(16) double columns[64];
    RowsTimesTable(basis, rows, columns);

    for (int k = 0; k < 8; ++k) {
        v128_t pairs[4];
        for (int p = 0; p < 4; ++p) pairs[p] = RoundedToInt32(wasm_v128_load(columns + 8 * k + 2 * p));
        const v128_t low = wasm_i32x4_shuffle(pairs[0], pairs[1], 0, 1, 4, 5);
        const v128_t high = wasm_i32x4_shuffle(pairs[2], pairs[3], 0, 1, 4, 5);
        wasm_v128_store(block.data() + 8 * k, wasm_i16x8_narrow_i32x4(low, high));
    }
}

}  // namespace ruvelo
