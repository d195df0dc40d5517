// VLC tables: zigzag order, DC size codes and AC run/level codes of MPEG-1 intra blocks.
#pragma once

#include <array>
#include <cstdint>

namespace ruvelo {

// A code with its bits right-aligned; length 0 marks a pair with no code.
struct VlcCode {
    std::int32_t code;
    std::int32_t length;
};

// Raster index (8 * row + column) of the coefficient at each scan position.
extern const std::array<std::uint8_t, 64> ZigzagScan;

// DC size 0..11 codes; sizes 0..8 occur in practice (differences -255..255).
extern const std::array<VlcCode, 12> LumaDcSizeTable;
extern const std::array<VlcCode, 12> ChromaDcSizeTable;

// [run 0..1][|level| - 1], levels 1..40; run 1 has codes for levels 1..18 only.
extern const std::array<std::array<VlcCode, 40>, 2> AcTableShortRun;

// [run - 2][|level| - 1] for runs 2..31, levels 1..5, where a code exists.
extern const std::array<std::array<VlcCode, 5>, 30> AcTableLongRun;

}  // namespace ruvelo
