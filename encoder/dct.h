// Forward DCT: the orthonormal 8x8 DCT-II in exact double precision, evaluated in a fixed order.
#pragma once

#include <array>

#include "encoder/coefficient_block.h"

namespace ruvelo {

// Entry (i, j) at index 8i + j: basis function of frequency i at sample j.
using DctMatrixTable = std::array<double, 64>;

// Computes the basis table; every call gives the same 64 doubles.
DctMatrixTable BuildDctMatrix();

// The basis table, built once per process and shared by every encode.
const DctMatrixTable& DctMatrix();

// Replaces 64 level-shifted samples (-128..127) by their coefficients
// (-1024..1024), rounded as floor(S + 0.499999).
void ForwardDct(CoefficientBlock& block);

}  // namespace ruvelo
