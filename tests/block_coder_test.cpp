/*
 * Checks the code tables and the block coder by comparing the bits they give with literal strings,
 * in which spaces set one code off from the next. The parameterised suites drive the run/level and
 * DC writers one value at a time. The table tests go beneath them: the rows, the index over the
 * pairs, and the prefix property that lets codes be told apart. The last tests send whole blocks
 * through CodeIntraBlock, where DC prediction, scan order and end of block meet.
 */
#include "encoder/block_coder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tests/bit_strings.h"
#include "encoder/vlc_tables.h"
#include "tests/test_names.h"

namespace ruvelo {
namespace {

using testing::Bits;
using testing::BitsWrittenBy;

// Walks from bit length - 1 down to bit 0, so leading zeros count: code 1 of length 6 gives
// 000001.
std::string CodeBits(const VlcCode& code) {
    std::string bits;
    for (int b = code.length - 1; b >= 0; --b) bits += (code.code >> b) & 1 ? '1' : '0';
    return bits;
}

struct RunLevelCase {
    int run;
    int level;
    const char* bits;
};

class RunLevelCoding : public ::testing::TestWithParam<RunLevelCase> {};

TEST_P(RunLevelCoding, WritesCodeAndSignOrEscape) {
    const RunLevelCase& c = GetParam();
    EXPECT_EQ(BitsWrittenBy([&](BitWriter& w) { CodeRunLevel(w, c.run, c.level); }), Bits(c.bits))
        << "run " << c.run << " level " << c.level;
}

// An escape is six bits of prefix, six of run and eight of level in two's complement, so -1 ends
// in 11111111. The bytes 00000000 and 10000000 introduce the longer form, which is why -128 cannot
// use the short one. In the long form the last byte of a negative level is level + 256: -255 gives
// 00000001.
INSTANTIATE_TEST_SUITE_P(
    TableCodesAndEscapes, RunLevelCoding,
    ::testing::Values(
        RunLevelCase{0, 1, "11 0"}, RunLevelCase{0, -1, "11 1"}, RunLevelCase{1, 1, "011 0"},
        RunLevelCase{0, 40, "000000000010000 0"}, RunLevelCase{1, 18, "0000000000010000 0"},
        RunLevelCase{31, 1, "0000000000011011 0"}, RunLevelCase{2, -5, "0000000010100 1"},
        RunLevelCase{16, 2, "0000000000010101 0"},
        // Pairs without a code are escaped: run 1 beyond level 18, level 41,
        // a long run beyond its levels, runs past 31.
        RunLevelCase{1, 19, "000001 000001 00010011"}, RunLevelCase{0, 41, "000001 000000 00101001"},
        RunLevelCase{2, 6, "000001 000010 00000110"}, RunLevelCase{17, 2, "000001 010001 00000010"},
        RunLevelCase{32, 1, "000001 100000 00000001"}, RunLevelCase{62, -1, "000001 111110 11111111"},
        // Levels beyond +-127 take the 28-bit form; -128 is among them.
        RunLevelCase{0, 127, "000001 000000 01111111"}, RunLevelCase{0, -127, "000001 000000 10000001"},
        RunLevelCase{0, 128, "000001 000000 00000000 10000000"},
        RunLevelCase{0, -128, "000001 000000 10000000 10000000"},
        RunLevelCase{0, 255, "000001 000000 00000000 11111111"},
        RunLevelCase{0, -255, "000001 000000 10000000 00000001"}),
    testing::NamedBy([](const RunLevelCase& c) {
        return "run" + std::to_string(c.run) + " level" + std::to_string(c.level);
    }));

struct DcCase {
    int component;
    int difference;
    const char* bits;
};

class DcCoding : public ::testing::TestWithParam<DcCase> {};

TEST_P(DcCoding, WritesSizeCodeThenDifferenceBits) {
    const DcCase& c = GetParam();
    EXPECT_EQ(BitsWrittenBy([&](BitWriter& w) {
                  c.component == 0 ? CodeLumaDc(w, c.difference) : CodeChromaDc(w, c.difference);
              }),
              Bits(c.bits));
}

// A size code comes first, then that many bits. A positive difference is written as it is, a
// negative one as difference + 2^size - 1: -2 has size 2 and gives 1, so 01. Difference 0 has size
// 0 and no further bits. Components 1 and 2 share the chroma codes.
INSTANTIATE_TEST_SUITE_P(
    LumaAndChroma, DcCoding,
    ::testing::Values(DcCase{0, 0, "100"}, DcCase{1, 0, "00"}, DcCase{0, 1, "00 1"}, DcCase{0, -1, "00 0"},
                      DcCase{0, 3, "01 11"}, DcCase{0, -3, "01 00"}, DcCase{0, 4, "101 100"},
                      DcCase{0, -7, "101 000"}, DcCase{0, 255, "1111110 11111111"},
                      DcCase{0, -255, "1111110 00000000"}, DcCase{1, 1, "01 1"}, DcCase{1, -2, "10 01"},
                      DcCase{2, 128, "11111110 10000000"}, DcCase{2, -255, "11111110 00000000"}),
    testing::NamedBy([](const DcCase& c) {
        return std::string(c.component == 0 ? "Y " : c.component == 1 ? "Cb " : "Cr ") + std::to_string(c.difference);
    }));

TEST(VlcTables, RunLevelTableHoldsEndOfBlockEscapeThenTheHundredAndElevenPairsInOrder) {
    const std::span<const RunLevelCode> table = RunLevelTable();
    // The pairs add up as 40 + 18 + 5 + 4 + 3 + 3 + 3 for runs 0 to 6, ten runs of 2 and fifteen
    // of 1, which is 111. The assertion also guards the direct row reads below.
    ASSERT_EQ(table.size(), 2u + 111u);
    EXPECT_EQ(table[0].run, RunLevelCode::kEndOfBlock);
    EXPECT_EQ(CodeBits(table[0].code), "10");
    EXPECT_EQ(table[1].run, RunLevelCode::kEscape);
    EXPECT_EQ(CodeBits(table[1].code), "000001");
    // By run, each run's levels from 1 up to where the standard stops: 40
    // for run 0, 18 for run 1, then 5, 4, 3, 3, 3, 2 for runs 7..16 and 1
    // for runs 17..31.
    std::array<int, 32> levels{40, 18, 5, 4, 3, 3, 3};
    std::fill(levels.begin() + 7, levels.begin() + 17, 2);
    std::fill(levels.begin() + 17, levels.end(), 1);
    std::size_t row = 2;
    for (int run = 0; run < 32; ++run) {
        for (int level = 1; level <= levels[std::size_t(run)]; ++level, ++row) {
            ASSERT_LT(row, table.size());
            EXPECT_EQ(table[row].run, run) << "row " << row;
            EXPECT_EQ(table[row].level, level) << "row " << row;
        }
    }
    EXPECT_EQ(row, table.size());
}

TEST(VlcTables, RunLevelIndexFindsEveryRowAndNothingElse) {
    const RunLevelIndex& index = RunLevelCodeIndex();
    std::set<std::pair<int, int>> pairs;
    for (const RunLevelCode& row : RunLevelTable().subspan(2)) {
        pairs.emplace(row.run, row.level);
        const VlcCode* code = index.Find(row.run, row.level);
        ASSERT_NE(code, nullptr) << "run " << row.run << " level " << row.level;
        EXPECT_EQ(CodeBits(*code), CodeBits(row.code));
    }
    for (int run = 0; run < 64; ++run) {
        for (int level = 1; level < 256; ++level) {
            if (!pairs.contains({run, level})) {
                EXPECT_EQ(index.Find(run, level), nullptr) << "run " << run << " level " << level;
            }
        }
    }
    EXPECT_EQ(CodeBits(index.endOfBlock), "10");
    EXPECT_EQ(CodeBits(index.escape), "000001");
}

// With its sign bit, every run/level code, the escape and the end of block
// together must form a prefix-free code, or a decoder could not tell them
// apart. A mistyped table entry almost always breaks this.
TEST(VlcTables, AcCodesEscapeAndEndOfBlockArePrefixFree) {
    std::map<std::string, std::string> codes;
    for (const RunLevelCode& row : RunLevelTable()) {
        if (row.run == RunLevelCode::kEndOfBlock || row.run == RunLevelCode::kEscape) {
            const char* name = row.run == RunLevelCode::kEscape ? "escape" : "end of block";
            ASSERT_TRUE(codes.emplace(CodeBits(row.code), name).second) << name << " appears twice";
            continue;
        }
        for (const char* sign : {"0", "1"}) {
            const std::string bits = CodeBits(row.code) + sign;
            ASSERT_TRUE(
                codes.emplace(bits, "run " + std::to_string(row.run) + " level " + std::to_string(row.level)).second)
                << bits << " appears twice";
        }
    }
    // Sorted order makes neighbours enough: whatever sorts between a string and a longer one that
    // begins with it begins with it too. rfind with position 0 can match only at the start, so a
    // result of 0 means a prefix.
    for (auto it = codes.begin(); std::next(it) != codes.end(); ++it) {
        const auto& next = *std::next(it);
        EXPECT_NE(next.first.rfind(it->first, 0), 0u) << it->second << " (" << it->first << ") is a prefix of "
                                                     << next.second << " (" << next.first << ")";
    }
}

TEST(VlcTables, DcSizeCodesArePrefixFree) {
    for (const auto* table : {&LumaDcSizeTable, &ChromaDcSizeTable}) {
        for (int i = 0; i < 12; ++i) {
            for (int j = 0; j < 12; ++j) {
                if (i == j) continue;
                const std::string a = CodeBits((*table)[i]);
                const std::string b = CodeBits((*table)[j]);
                EXPECT_NE(b.rfind(a, 0), 0u) << "size " << i << " is a prefix of size " << j;
            }
        }
    }
    EXPECT_EQ(CodeBits(LumaDcSizeTable[11]), "111111111");
    EXPECT_EQ(CodeBits(ChromaDcSizeTable[11]), "1111111111");
}

TEST(VlcTables, ZigzagScanVisitsEveryCoefficientOnce) {
    std::array<int, 64> seen{};
    for (int raster : ZigzagScan) ++seen[raster];
    for (int count : seen) EXPECT_EQ(count, 1);
    // Counting alone would also accept the scan mirrored across the diagonal; the first ten
    // entries fix its direction, going right to 1 before down to 8.
    EXPECT_EQ((std::vector<int>(ZigzagScan.begin(), ZigzagScan.begin() + 10)),
              (std::vector<int>{0, 1, 8, 16, 9, 2, 3, 10, 17, 24}));
    EXPECT_EQ((std::vector<int>(ZigzagScan.end() - 6, ZigzagScan.end())), (std::vector<int>{61, 54, 47, 55, 62, 63}));
}

// The sink's bytes and the bits still pending in the accumulator are joined, so a block that ends
// inside a byte is compared to its last bit.
std::string CodedBlock(const CoefficientBlock& block, int component, std::array<std::int32_t, 3> predictors = {}) {
    testing::RecordingSink sink;
    BlockCoder coder(sink);
    coder.DcPredictors = predictors;
    CodeIntraBlock(coder, block, component);
    FlushOutput(coder.bits);
    return testing::ToBitString(sink.bytes, coder.bits.accumulator, coder.bits.pendingBits);
}

TEST(CodeIntraBlock, AllZeroAcCodesOnlyDcAndEndOfBlock) {
    CoefficientBlock block{};
    block[0] = 5;
    // The difference is 5 - 3 = 2, size 2, hence 01 then 10; the second block matches its
    // predictor and writes only the code for size 0.
    EXPECT_EQ(CodedBlock(block, 0, {3, 0, 0}), Bits("01 10  10"));
    EXPECT_EQ(CodedBlock(block, 1, {0, 5, 0}), Bits("00  10"));
}

TEST(CodeIntraBlock, ReadsCoefficientsInZigzagOrder) {
    CoefficientBlock block{};
    block[8] = 1;   // scan position 2: run 1 after position 1
    block[2] = -2;  // scan position 5: run 2
    // 100 is the DC difference 0. Raster 8 is reached after one zero and raster 2 after two more,
    // so a run counts only the zeros since the last coded coefficient.
    EXPECT_EQ(CodedBlock(block, 0), Bits("100  011 0  0000100 1  10"));
}

TEST(CodeIntraBlock, LastScanPositionIsEscapedWithRun62ThenEndOfBlock) {
    CoefficientBlock block{};
    block[63] = 3;
    // Scan positions 1 to 62 are zero, so the run is 62, 111110 in six bits.
    EXPECT_EQ(CodedBlock(block, 2), Bits("00  000001 111110 00000011  10"));
}

TEST(CodeIntraBlock, PredictsDcPerComponent) {
    testing::RecordingSink sink;
    BlockCoder coder(sink);
    CoefficientBlock block{};
    block[0] = 72;
    CodeIntraBlock(coder, block, 0);
    block[0] = -3;
    CodeIntraBlock(coder, block, 1);
    // Each component keeps its last DC value in its own slot, so the -3 leaves the 72 alone and
    // the untouched third stays 0.
    EXPECT_EQ(coder.DcPredictors, (std::array<std::int32_t, 3>{72, -3, 0}));
}

}  // namespace
}  // namespace ruvelo
