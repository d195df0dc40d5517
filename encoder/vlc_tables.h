// VLC tables: zigzag order, DC size codes and AC run/level codes of MPEG-1 intra blocks.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace ruvelo {

// A code with its bits right-aligned.
struct VlcCode {
    std::int32_t code;
    std::int32_t length;
};

// Raster index (8 * row + column) of the coefficient at each scan position.
extern const std::array<std::uint8_t, 64> ZigzagScan;

// DC size 0..11 codes; sizes 0..8 occur in practice (differences -255..255).
extern const std::array<VlcCode, 12> LumaDcSizeTable;
extern const std::array<VlcCode, 12> ChromaDcSizeTable;

// One row of the run/level table: the code of `run` zero levels followed by
// one of magnitude `level`, without the sign bit that follows it; or, with
// run kEndOfBlock or kEscape and level 0, the code that ends a block or
// starts an escape (6-bit run and 8- or 16-bit level).
struct RunLevelCode {
    static constexpr int kEndOfBlock = -1;
    static constexpr int kEscape = -2;

    int run;
    int level;
    VlcCode code;
};

// Every row in the standard's order: end of block, escape, then the 111
// pairs by run and level (runs 0..31, levels 1..40 at the most). The
// decoder keeps its own copy (decoder/mpeg1_codes.cpp) on purpose, as an
// independent check on this one.
std::span<const RunLevelCode> RunLevelTable();

// The table by run and level, built from RunLevelTable once, for both block coders.
struct RunLevelIndex {
    static constexpr int kRuns = 32;
    static constexpr int kLevels = 41;  // |level| 0..40, 0 unused

    // The pair's code, or null where the pair is escaped.
    const VlcCode* Find(int run, int level) const {
        if (run >= kRuns || level >= kLevels) return nullptr;
        const VlcCode& code = codes[std::size_t(run * kLevels + level)];
        return code.length != 0 ? &code : nullptr;
    }

    std::array<VlcCode, kRuns * kLevels> codes;  // length 0: no code
    VlcCode endOfBlock;
    VlcCode escape;
};
const RunLevelIndex& RunLevelCodeIndex();

}  // namespace ruvelo
