#include "encoder/block_coder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "bit_strings.h"
#include "encoder/vlc_tables.h"
#include "test_names.h"

namespace ruvelo {
namespace {

using testing::Bits;
using testing::BitsWrittenBy;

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

TEST(VlcTables, HoldTheStandardsHundredAndElevenRunLevelPairs) {
    int pairs = 0;
    for (const auto& row : AcTableShortRun) {
        for (const VlcCode& code : row) pairs += code.length != 0;
    }
    for (const auto& row : AcTableLongRun) {
        for (const VlcCode& code : row) pairs += code.length != 0;
    }
    EXPECT_EQ(pairs, 111);
    // Where the standard has codes: run 1 stops at level 18, long runs at
    // 5, 4, 3, 3, 3, then 2 for runs 7..16 and 1 for runs 17..31.
    for (int a = 0; a < 40; ++a) EXPECT_EQ(AcTableShortRun[1][a].length != 0, a < 18) << "run 1 level " << a + 1;
    const int longRunLevels[30] = {5, 4, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    for (int run = 2; run <= 31; ++run) {
        for (int a = 0; a < 5; ++a) {
            EXPECT_EQ(AcTableLongRun[run - 2][a].length != 0, a < longRunLevels[run - 2])
                << "run " << run << " level " << a + 1;
        }
    }
}

// With its sign bit, every run/level code, the escape and the end of block
// together must form a prefix-free code, or a decoder could not tell them
// apart. A mistyped table entry almost always breaks this.
TEST(VlcTables, AcCodesEscapeAndEndOfBlockArePrefixFree) {
    std::map<std::string, std::string> codes = {{"000001", "escape"}, {"10", "end of block"}};
    auto add = [&](const VlcCode& code, int run, int level) {
        if (code.length == 0) return;
        for (const char* sign : {"0", "1"}) {
            const std::string bits = CodeBits(code) + sign;
            ASSERT_TRUE(codes.emplace(bits, "run " + std::to_string(run) + " level " + std::to_string(level)).second)
                << bits << " appears twice";
        }
    };
    for (int run = 0; run < 2; ++run) {
        for (int a = 0; a < 40; ++a) add(AcTableShortRun[run][a], run, a + 1);
    }
    for (int run = 2; run < 32; ++run) {
        for (int a = 0; a < 5; ++a) add(AcTableLongRun[run - 2][a], run, a + 1);
    }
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
    EXPECT_EQ((std::vector<int>(ZigzagScan.begin(), ZigzagScan.begin() + 10)),
              (std::vector<int>{0, 1, 8, 16, 9, 2, 3, 10, 17, 24}));
    EXPECT_EQ((std::vector<int>(ZigzagScan.end() - 6, ZigzagScan.end())), (std::vector<int>{61, 54, 47, 55, 62, 63}));
}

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
    EXPECT_EQ(CodedBlock(block, 0, {3, 0, 0}), Bits("01 10  10"));
    EXPECT_EQ(CodedBlock(block, 1, {0, 5, 0}), Bits("00  10"));
}

TEST(CodeIntraBlock, ReadsCoefficientsInZigzagOrder) {
    CoefficientBlock block{};
    block[8] = 1;   // scan position 2: run 1 after position 1
    block[2] = -2;  // scan position 5: run 2
    EXPECT_EQ(CodedBlock(block, 0), Bits("100  011 0  0000100 1  10"));
}

TEST(CodeIntraBlock, LastScanPositionIsEscapedWithRun62ThenEndOfBlock) {
    CoefficientBlock block{};
    block[63] = 3;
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
    EXPECT_EQ(coder.DcPredictors, (std::array<std::int32_t, 3>{72, -3, 0}));
}

}  // namespace
}  // namespace ruvelo
