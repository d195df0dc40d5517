/*
 * Transposes the DCT basis on the first call into a 64-byte aligned static table; later calls
 * return the same pointer, so kernels can use aligned loads.
 */
#include "encoder/dct_kernels.h"

#include "encoder/dct.h"

namespace ruvelo {
namespace {

struct alignas(64) TransposedTable {
    double entries[64];
};

TransposedTable Transpose(const DctMatrixTable& basis) {
    TransposedTable table{};
    for (int k = 0; k < 8; ++k) {
        for (int j = 0; j < 8; ++j) table.entries[8 * j + k] = basis[8 * k + j];
    }
    return table;
}

}  // namespace

const double* TransposedDctMatrix() {
    static const TransposedTable table = Transpose(DctMatrix());
    return table.entries;
}

}  // namespace ruvelo
