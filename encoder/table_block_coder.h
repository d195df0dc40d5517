// Table block coder: one quantised intra block as the same bits as CodeIntraBlock, one look-up per run/level pair.
#pragma once

#include <cstdint>

#include "encoder/coefficient_block.h"
#include "encoder/word_writer.h"

namespace ruvelo {

// Codes `levels` (in zigzag scan order, as the quantiser kernels leave
// them) for component 0 (Y), 1 (Cb) or 2 (Cr), predicting its DC from and
// updating `predictor`. `nonZeroAc` has bit i set for each scan position
// i >= 1 whose level is not 0, and no others. Preconditions: as
// CodeIntraBlock's.
void FastCodeIntraBlock(WordWriter& writer, const CoefficientBlock& levels, std::uint64_t nonZeroAc,
                        std::int32_t& predictor, int component);

// The most bits one block can take: the longest DC size code and
// difference (10 + 11), 63 escapes of 28 bits and the end of block.
inline constexpr int kMaxBlockBits = 10 + 11 + 63 * 28 + 2;

}  // namespace ruvelo
