// Block coder: one quantised intra block as DC size and difference, run/level codes and end of block.
#pragma once

#include <array>
#include <cstdint>

#include "encoder/bit_writer.h"
#include "encoder/coefficient_block.h"
#include "encoder/vlc_tables.h"

namespace ruvelo {

// The entropy-coding state of one encode: its bit writer and the DC
// predictors of luminance, Cb and Cr (index = component).
struct BlockCoder {
    explicit BlockCoder(ByteSink& sink) : bits(sink) {}

    BitWriter bits;
    std::array<std::int32_t, 3> DcPredictors{};
};

// Codes `block` (quantised levels, raster order) for component 0 (Y), 1 (Cb)
// or 2 (Cr). Preconditions: DC level -128..127, AC levels -255..255, and the
// component's predictor 0 or an earlier DC level, so the difference is within -255..255.
void CodeIntraBlock(BlockCoder& coder, const CoefficientBlock& block, int component);

// Precondition: run 0..62, level non-zero and within -255..255.
void CodeRunLevel(BitWriter& bits, int run, int level);

// Precondition: difference within -2047..2047 (the table's 12 sizes).
void CodeDcDifference(BitWriter& bits, const std::array<VlcCode, 12>& sizeTable, int difference);
void CodeLumaDc(BitWriter& bits, int difference);
void CodeChromaDc(BitWriter& bits, int difference);

}  // namespace ruvelo
