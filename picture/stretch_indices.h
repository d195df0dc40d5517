// Stretch indices: which source column or row each destination one shows when a picture is stretched by nearest neighbour.
#pragma once

#include <cstdint>
#include <vector>

namespace ruvelo {

// floor(d * source / destination) for each destination index d: the whole
// source spread over the whole destination, the identity when equal.
inline std::vector<int> NearestIndices(int source, int destination) {
    std::vector<int> indices(static_cast<std::size_t>(destination));
    for (int d = 0; d < destination; ++d) {
        indices[static_cast<std::size_t>(d)] = static_cast<int>(static_cast<std::int64_t>(d) * source / destination);
    }
    return indices;
}

}  // namespace ruvelo
