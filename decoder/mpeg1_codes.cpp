// Code tables of intra MPEG-1 video, written out as bit strings so that each
// line can be compared with the published tables by eye. They, the scan
// order and the default matrix are kept apart from the encoder's
// (encoder/vlc_tables.cpp, encoder/quantiser.cpp) on purpose: the decoder is
// an independent check on the encoder, so a mistyped entry cannot pass both.
#include "decoder/mpeg1_codes.h"

namespace ruvelo {
namespace {

// Packs a pair into the one int a VlcTable entry holds; ReadRunLevels takes it apart with / 256
// and % 256. RunLevel(2, 3) is 515, and 515 / 256 = 2, 515 % 256 = 3. The level must therefore
// stay below 256; the largest in the table is 40. The smallest value, RunLevel(0, 1) = 1, is
// positive, so no pair can be taken for the negative kEndOfBlock or kRunLevelEscape.
constexpr int RunLevel(int run, int level) { return run * 256 + level; }

}  // namespace

// Built on the first call and kept until the program ends, so callers may hold the reference. The
// longest codes have 11 bits, which gives a full table of 2048 entries, 1024 of them for the
// single code "1". An increment above 33 takes several codes: 40 is sent as the escape, worth 33,
// and then "0001 0", worth 7, and ReadAddressIncrement adds them up.
const VlcTable& AddressIncrementCodes() {
    static const VlcTable table = {
        {"1", 1},              {"011", 2},            {"010", 3},            {"0011", 4},
        {"0010", 5},           {"0001 1", 6},         {"0001 0", 7},         {"0000 111", 8},
        {"0000 110", 9},       {"0000 1011", 10},     {"0000 1010", 11},     {"0000 1001", 12},
        {"0000 1000", 13},     {"0000 0111", 14},     {"0000 0110", 15},     {"0000 0101 11", 16},
        {"0000 0101 10", 17},  {"0000 0101 01", 18},  {"0000 0101 00", 19},  {"0000 0100 11", 20},
        {"0000 0100 10", 21},  {"0000 0100 011", 22}, {"0000 0100 010", 23}, {"0000 0100 001", 24},
        {"0000 0100 000", 25}, {"0000 0011 111", 26}, {"0000 0011 110", 27}, {"0000 0011 101", 28},
        {"0000 0011 100", 29}, {"0000 0011 011", 30}, {"0000 0011 010", 31}, {"0000 0011 001", 32},
        {"0000 0011 000", 33},
        {"0000 0001 111", kMacroblockStuffing},
        {"0000 0001 000", kMacroblockEscape},
    };
    return table;
}

// With two bits of look-ahead, 10 and 11 both give kIntra, 01 gives kIntraWithQuantiser and 00
// starts no code. Read answers that last case with nullopt, which ReadMacroblock reports as a type
// that is not intra.
const VlcTable& IntraMacroblockTypeCodes() {
    static const VlcTable table = {{"1", kIntra}, {"01", kIntraWithQuantiser}};
    return table;
}

// The codes fill every 7-bit pattern but 1111 111, so that is the one pattern ReadDcDifference
// refuses as invalid. After "101", size 3, a field of 010 is 2, below 4, and so means 2 + 1 - 8 =
// -5. A zero difference costs the three bits of "100", as many as "00" and its one bit for a
// difference of 1 or -1; kMinimumMacroblockBits counts on this.
const VlcTable& LumaDcSizeCodes() {
    static const VlcTable table = {
        {"100", 0},   {"00", 1},     {"01", 2},      {"101", 3},      {"110", 4},
        {"1110", 5},  {"1111 0", 6}, {"1111 10", 7}, {"1111 110", 8},
    };
    return table;
}

// Not interchangeable with the luminance table: "00" is size 0 here and size 1 there, so a block
// read with the wrong one mostly goes astray without an error at that spot. The longest code has 8
// bits, no more than kShortBits, so the constructor builds no separate short table. Only 1111 1111
// starts no code.
const VlcTable& ChromaDcSizeCodes() {
    static const VlcTable table = {
        {"00", 0},     {"01", 1},      {"10", 2},       {"110", 3},       {"1110", 4},
        {"1111 0", 5}, {"1111 10", 6}, {"1111 110", 7}, {"1111 1110", 8},
    };
    return table;
}

// The longest codes have 16 bits, so the full table has 65536 entries, and codes of up to 8 bits
// are found in the 256-entry short one. The sign bit is left out of the strings and read by
// ReadRunLevels: "0001 10" and a 1 mean run 1, level -2, which moves the scan position from 0 to
// 2. "10" ends the block even as its first code. Twelve zero bits start no code, so a stretch of
// zeros cannot pass for coefficients.
const VlcTable& RunLevelCodes() {
    static const VlcTable table = {
        {"10", kEndOfBlock},
        {"0000 01", kRunLevelEscape},
        // run 0
        {"11", RunLevel(0, 1)},
        {"0100", RunLevel(0, 2)},
        {"0010 1", RunLevel(0, 3)},
        {"0000 110", RunLevel(0, 4)},
        {"0010 0110", RunLevel(0, 5)},
        {"0010 0001", RunLevel(0, 6)},
        {"0000 0010 10", RunLevel(0, 7)},
        {"0000 0001 1101", RunLevel(0, 8)},
        {"0000 0001 1000", RunLevel(0, 9)},
        {"0000 0001 0011", RunLevel(0, 10)},
        {"0000 0001 0000", RunLevel(0, 11)},
        {"0000 0000 1101 0", RunLevel(0, 12)},
        {"0000 0000 1100 1", RunLevel(0, 13)},
        {"0000 0000 1100 0", RunLevel(0, 14)},
        {"0000 0000 1011 1", RunLevel(0, 15)},
        {"0000 0000 0111 11", RunLevel(0, 16)},
        {"0000 0000 0111 10", RunLevel(0, 17)},
        {"0000 0000 0111 01", RunLevel(0, 18)},
        {"0000 0000 0111 00", RunLevel(0, 19)},
        {"0000 0000 0110 11", RunLevel(0, 20)},
        {"0000 0000 0110 10", RunLevel(0, 21)},
        {"0000 0000 0110 01", RunLevel(0, 22)},
        {"0000 0000 0110 00", RunLevel(0, 23)},
        {"0000 0000 0101 11", RunLevel(0, 24)},
        {"0000 0000 0101 10", RunLevel(0, 25)},
        {"0000 0000 0101 01", RunLevel(0, 26)},
        {"0000 0000 0101 00", RunLevel(0, 27)},
        {"0000 0000 0100 11", RunLevel(0, 28)},
        {"0000 0000 0100 10", RunLevel(0, 29)},
        {"0000 0000 0100 01", RunLevel(0, 30)},
        {"0000 0000 0100 00", RunLevel(0, 31)},
        {"0000 0000 0011 000", RunLevel(0, 32)},
        {"0000 0000 0010 111", RunLevel(0, 33)},
        {"0000 0000 0010 110", RunLevel(0, 34)},
        {"0000 0000 0010 101", RunLevel(0, 35)},
        {"0000 0000 0010 100", RunLevel(0, 36)},
        {"0000 0000 0010 011", RunLevel(0, 37)},
        {"0000 0000 0010 010", RunLevel(0, 38)},
        {"0000 0000 0010 001", RunLevel(0, 39)},
        {"0000 0000 0010 000", RunLevel(0, 40)},
        // run 1
        {"011", RunLevel(1, 1)},
        {"0001 10", RunLevel(1, 2)},
        {"0010 0101", RunLevel(1, 3)},
        {"0000 0011 00", RunLevel(1, 4)},
        {"0000 0001 1011", RunLevel(1, 5)},
        {"0000 0000 1011 0", RunLevel(1, 6)},
        {"0000 0000 1010 1", RunLevel(1, 7)},
        {"0000 0000 0011 111", RunLevel(1, 8)},
        {"0000 0000 0011 110", RunLevel(1, 9)},
        {"0000 0000 0011 101", RunLevel(1, 10)},
        {"0000 0000 0011 100", RunLevel(1, 11)},
        {"0000 0000 0011 011", RunLevel(1, 12)},
        {"0000 0000 0011 010", RunLevel(1, 13)},
        {"0000 0000 0011 001", RunLevel(1, 14)},
        {"0000 0000 0001 0011", RunLevel(1, 15)},
        {"0000 0000 0001 0010", RunLevel(1, 16)},
        {"0000 0000 0001 0001", RunLevel(1, 17)},
        {"0000 0000 0001 0000", RunLevel(1, 18)},
        // runs 2..31
        {"0101", RunLevel(2, 1)},
        {"0000 100", RunLevel(2, 2)},
        {"0000 0010 11", RunLevel(2, 3)},
        {"0000 0001 0100", RunLevel(2, 4)},
        {"0000 0000 1010 0", RunLevel(2, 5)},
        {"0011 1", RunLevel(3, 1)},
        {"0010 0100", RunLevel(3, 2)},
        {"0000 0001 1100", RunLevel(3, 3)},
        {"0000 0000 1001 1", RunLevel(3, 4)},
        {"0011 0", RunLevel(4, 1)},
        {"0000 0011 11", RunLevel(4, 2)},
        {"0000 0001 0010", RunLevel(4, 3)},
        {"0001 11", RunLevel(5, 1)},
        {"0000 0010 01", RunLevel(5, 2)},
        {"0000 0000 1001 0", RunLevel(5, 3)},
        {"0001 01", RunLevel(6, 1)},
        {"0000 0001 1110", RunLevel(6, 2)},
        {"0000 0000 0001 0100", RunLevel(6, 3)},
        {"0001 00", RunLevel(7, 1)},
        {"0000 0001 0101", RunLevel(7, 2)},
        {"0000 111", RunLevel(8, 1)},
        {"0000 0001 0001", RunLevel(8, 2)},
        {"0000 101", RunLevel(9, 1)},
        {"0000 0000 1000 1", RunLevel(9, 2)},
        {"0010 0111", RunLevel(10, 1)},
        {"0000 0000 1000 0", RunLevel(10, 2)},
        {"0010 0011", RunLevel(11, 1)},
        {"0000 0000 0001 1010", RunLevel(11, 2)},
        {"0010 0010", RunLevel(12, 1)},
        {"0000 0000 0001 1001", RunLevel(12, 2)},
        {"0010 0000", RunLevel(13, 1)},
        {"0000 0000 0001 1000", RunLevel(13, 2)},
        {"0000 0011 10", RunLevel(14, 1)},
        {"0000 0000 0001 0111", RunLevel(14, 2)},
        {"0000 0011 01", RunLevel(15, 1)},
        {"0000 0000 0001 0110", RunLevel(15, 2)},
        {"0000 0010 00", RunLevel(16, 1)},
        {"0000 0000 0001 0101", RunLevel(16, 2)},
        {"0000 0001 1111", RunLevel(17, 1)},
        {"0000 0001 1010", RunLevel(18, 1)},
        {"0000 0001 1001", RunLevel(19, 1)},
        {"0000 0001 0111", RunLevel(20, 1)},
        {"0000 0001 0110", RunLevel(21, 1)},
        {"0000 0000 1111 1", RunLevel(22, 1)},
        {"0000 0000 1111 0", RunLevel(23, 1)},
        {"0000 0000 1110 1", RunLevel(24, 1)},
        {"0000 0000 1110 0", RunLevel(25, 1)},
        {"0000 0000 1101 1", RunLevel(26, 1)},
        {"0000 0000 0001 1111", RunLevel(27, 1)},
        {"0000 0000 0001 1110", RunLevel(28, 1)},
        {"0000 0000 0001 1101", RunLevel(29, 1)},
        {"0000 0000 0001 1100", RunLevel(30, 1)},
        {"0000 0000 0001 1011", RunLevel(31, 1)},
    };
    return table;
}

// Must hold each of 0..63 once: with a duplicate, one coefficient would overwrite another and some
// place in the block would stay zero. ReadRunLevels begins at position 0 and adds at least 1
// before it stores, so ReadIntraBlock uses entries 1..63 and leaves the DC place alone. Position 3
// maps to 16, which is row 2, column 0.
const std::array<std::uint8_t, 64> kZigzagOrder = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// The matrix is not symmetric (26 at index 4, 22 at index 32), so levels must be in raster order,
// not transposed, when they meet it. InverseQuantizeIntra starts at index 1 and scales DC by a
// fixed 8, so entry 0 is not read there. Level 3 at index 8 with scale 2 gives 2 * 3 * 2 * 16 / 16
// = 12, which mismatch control makes 11.
const std::array<std::uint8_t, 64> kDefaultIntraMatrix = {
    8,  16, 19, 22, 26, 27, 29, 34,
    16, 16, 22, 24, 27, 29, 34, 37,
    19, 22, 26, 27, 29, 34, 34, 38,
    22, 22, 26, 27, 29, 34, 37, 40,
    22, 26, 27, 29, 32, 35, 40, 48,
    26, 27, 29, 32, 35, 40, 48, 58,
    26, 27, 29, 34, 38, 46, 56, 69,
    27, 29, 35, 38, 46, 56, 69, 83,
};

}  // namespace ruvelo
