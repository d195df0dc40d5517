// Intra block reading: one block's DC difference and run/level codes, as levels in raster order.
#pragma once

#include <array>

#include "decoder/bit_reader.h"

namespace ruvelo {

struct IntraBlockLevels {
    int dcDifference = 0;          // -255..255, from the previous block of the same component
    std::array<int, 64> levels{};  // raster order; [0] unused; each -255..255
};

// Reads the block at the reader's position up to and including its end of
// block code. `luma` picks the luminance or the chrominance DC size codes.
// Throws XqiError for a code not in the tables, a forbidden escape level,
// a run beyond the 64th coefficient or the end of the stream.
IntraBlockLevels ReadIntraBlock(BitReader& reader, bool luma);

// The same reading and the same checks, keeping only the DC difference:
// for checking a stream, and for a picture made of the blocks' DC terms.
int SkipIntraBlock(BitReader& reader, bool luma);

}  // namespace ruvelo
