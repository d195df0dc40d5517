/*
 * Turns one block of quantised levels into variable-length codes: the DC level as a difference
 * from its component's predictor, then each non-zero AC level paired with the count of zeros
 * before it in zigzag order. The predictors stay in the BlockCoder from one block to the next, so
 * blocks must be coded in stream order.
 */
#include "encoder/block_coder.h"

#include <bit>
#include <cassert>
#include <cstdlib>

namespace ruvelo {
namespace {

void WriteCode(BitWriter& bits, const VlcCode& code) {
    WriteBits(bits, static_cast<std::uint32_t>(code.code), code.length);
}

}  // namespace

void CodeDcDifference(BitWriter& bits, const std::array<VlcCode, 12>& sizeTable, int difference) {
    const unsigned magnitude = static_cast<unsigned>(std::abs(difference));
    // The size is the bit length of the magnitude: 0 for 0, 1 for -1, 3 for 5.
    const int size = std::bit_width(magnitude);
    assert(size < 12);
    WriteCode(bits, sizeTable[size]);
    // Size 0 already says the difference is 0, so no field follows.
    if (size == 0) return;
    // Negative differences are sent as difference + 2^size - 1: -1 is 0, -3 is 00.
    const int field = difference >= 0 ? difference : difference + (1 << size) - 1;
    WriteBits(bits, static_cast<std::uint32_t>(field), size);
}

void CodeLumaDc(BitWriter& bits, int difference) { CodeDcDifference(bits, LumaDcSizeTable, difference); }

void CodeChromaDc(BitWriter& bits, int difference) { CodeDcDifference(bits, ChromaDcSizeTable, difference); }

void CodeRunLevel(BitWriter& bits, int run, int level) {
    // A block has 63 AC levels, so at most 62 zeros can come before a non-zero one.
    assert(run >= 0 && run <= 62);
    assert(level != 0 && level >= -255 && level <= 255);
    const RunLevelIndex& codes = RunLevelCodeIndex();
    // The table is searched by magnitude alone; the sign follows as one bit, 1 for negative.
    if (const VlcCode* code = codes.Find(run, std::abs(level))) {
        WriteCode(bits, *code);
        WriteBits(bits, level < 0 ? 1 : 0, 1);
        return;
    }
    // Fixed-length escape: 20 bits for -127..127, 28 bits beyond.
    WriteCode(bits, codes.escape);
    WriteBits(bits, static_cast<std::uint32_t>(run), 6);
    // The extra byte tells the sign where 8 bits cannot: 200 goes out as 0 then 200, and -200 as
    // 128 then 56, its low byte.
    if (level > 127) {
        WriteBits(bits, 0, 8);
    } else if (level < -127) {
        WriteBits(bits, 128, 8);
    }
    WriteBits(bits, static_cast<std::uint32_t>(level), 8);
}

void CodeIntraBlock(BlockCoder& coder, const CoefficientBlock& block, int component) {
    assert(component >= 0 && component <= 2);
    const int dc = block[0];
    assert(dc >= -128 && dc <= 127);
    const int difference = dc - coder.DcPredictors[component];
    // The predictor is 0 or an earlier DC level of the component.
    assert(difference >= -255 && difference <= 255);
    coder.DcPredictors[component] = dc;
    if (component == 0) {
        CodeLumaDc(coder.bits, difference);
    } else {
        CodeChromaDc(coder.bits, difference);
    }

    int run = 0;
    for (int i = 1; i < 64; ++i) {
        const int level = block[ZigzagScan[i]];
        if (level == 0) {
            ++run;
            continue;
        }
        CodeRunLevel(coder.bits, run, level);
        run = 0;
    }
    // Zeros after the last non-zero level are never coded as a run; this code stands for them.
    WriteCode(coder.bits, RunLevelCodeIndex().endOfBlock);
}

}  // namespace ruvelo
