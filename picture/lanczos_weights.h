// Lanczos weights: the integer weights of a three-lobe Lanczos filter for one axis of a reduction, the same on every machine.
#pragma once

#include <cstdint>
#include <vector>

namespace ruvelo {

// Weights are fixed point: each destination's sum to exactly this, so a
// flat colour stays flat.
inline constexpr int kLanczosWeightBits = 14;

// For each destination index d, `taps` consecutive source indices from
// first[d], with weights[d * taps + k]. Destination pixel d is centred on
// source position (d + 0.5) * source / destination; when reducing, the
// filter is stretched by source / destination so that it spans three
// destination pixels on each side. The window is moved inwards at the edges
// (its weights there are zero), so every index it names is in the picture.
struct FilterAxis {
    int taps = 0;
    std::vector<int> first;
    std::vector<std::int16_t> weights;
};

// Preconditions: 1 <= source, destination <= 2^18. Computed with IEEE
// double operations in a fixed order, including the sine, so no math
// library and no instruction set changes a weight.
FilterAxis LanczosAxis(int source, int destination);

}  // namespace ruvelo
