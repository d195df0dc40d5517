// The variable-length codes of intra MPEG-1 slices: macroblock address increment and type, DC sizes, run/level.
#pragma once

#include <array>
#include <cstdint>

#include "decoder/vlc_table.h"

namespace ruvelo {

// Address increment values 1..33, and the two codes that are no increment.
inline constexpr int kMacroblockStuffing = -1;
inline constexpr int kMacroblockEscape = -2;  // adds 33 to the increment that follows
const VlcTable& AddressIncrementCodes();

// Macroblock types of an I picture.
inline constexpr int kIntra = 0;
inline constexpr int kIntraWithQuantiser = 1;
const VlcTable& IntraMacroblockTypeCodes();

// Values: the size 0..8 of the DC difference that follows.
const VlcTable& LumaDcSizeCodes();
const VlcTable& ChromaDcSizeCodes();

// Values: run * 256 + |level| for the codes of the table (a sign bit
// follows each), or one of these two.
inline constexpr int kEndOfBlock = -1;
inline constexpr int kRunLevelEscape = -2;  // 6-bit run and 8- or 16-bit level follow
const VlcTable& RunLevelCodes();

// Raster index (8 * row + column) of the coefficient at each scan position.
extern const std::array<std::uint8_t, 64> kZigzagOrder;

// The default intra quantiser matrix, raster order.
extern const std::array<std::uint8_t, 64> kDefaultIntraMatrix;

}  // namespace ruvelo
