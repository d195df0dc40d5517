// The word writer and the table block coder against BitWriter and CodeIntraBlock: the same bits for any input.
#include "encoder/table_block_coder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/bit_strings.h"
#include "encoder/block_coder.h"
#include "encoder/vlc_tables.h"
#include "encoder/word_writer.h"
#include "tests/test_names.h"

namespace ruvelo {
namespace {

// Feeds the same million random fields to both writers and compares the finished bytes, so
// BitWriter serves as the reference for WordWriter.
TEST(WordWriter, MatchesBitWriterOnRandomFields) {
    std::mt19937 random(77);
    testing::RecordingSink sink;
    BitWriter bits(sink);
    ResetOutput(bits);
    // A million fields of at most 32 bits need at most 4,000,000 bytes, so the buffer holds even
    // the longest run.
    std::vector<std::uint8_t> words(5'000'000);
    WordWriter writer(words.data());
    for (int field = 0; field < 1'000'000; ++field) {
        const int count = int(random() % 32) + 1;
        // Shifting 1u by 32 is undefined, so a full-width field takes the random word unmasked. A
        // count of 5 gives the mask 31.
        const std::uint32_t value = count == 32 ? random() : random() & ((1u << count) - 1);
        WriteBits(bits, value, count);
        PutBits(writer, value, count);
    }
    PadToByte(bits);
    FlushOutput(bits);
    const std::size_t size = FinishBytes(writer);
    // The sizes must agree first: std::equal walks just the sink's length and would not notice
    // extra bytes from the fast writer.
    ASSERT_EQ(size, sink.bytes.size());
    EXPECT_TRUE(std::equal(sink.bytes.begin(), sink.bytes.end(), words.begin()));
}

// Levels as the quantiser leaves them: DC -128..127, AC -255..255, mostly zero.
struct LevelMix {
    const char* name;
    double nonZero;  // share of AC positions that are not zero
    int largest;     // largest AC magnitude
};

class TableBlockCoder : public ::testing::TestWithParam<LevelMix> {};

TEST_P(TableBlockCoder, WritesCodeIntraBlocksBits) {
    const LevelMix& mix = GetParam();
    std::mt19937 random(3);
    std::bernoulli_distribution present(mix.nonZero);
    std::uniform_int_distribution<int> magnitude(1, mix.largest);
    std::uniform_int_distribution<int> dc(-128, 127);

    testing::RecordingSink sink;
    BlockCoder reference(sink);
    ResetOutput(reference.bits);
    // Room for 20000 blocks at kMaxBlockBits each, with 16 bytes to spare.
    std::vector<std::uint8_t> out(std::size_t(kMaxBlockBits) * 20000 / 8 + 16);
    WordWriter writer(out.data());
    // The caller holds the fast coder's DC predictors, one per component, while the reference
    // keeps its own.
    std::array<std::int32_t, 3> predictors{};
    for (int n = 0; n < 20000; ++n) {
        // The fast coder takes the levels in scan order, the reference in raster order.
        CoefficientBlock scanLevels{};
        CoefficientBlock rasterLevels{};
        scanLevels[0] = rasterLevels[0] = std::int16_t(dc(random));
        std::uint64_t nonZero = 0;
        for (int i = 1; i < 64; ++i) {
            if (!present(random)) continue;
            scanLevels[i] = std::int16_t(random() % 2 ? magnitude(random) : -magnitude(random));
            rasterLevels[ZigzagScan[std::size_t(i)]] = scanLevels[i];
            // Bit i stands for scan position i. The loop starts at 1, so bit 0 stays clear even
            // when the DC level is not zero.
            nonZero |= std::uint64_t{1} << i;
        }
        // Blocks come in groups of six: n % 6 of 0 to 3 gives component 0, 4 gives 1 and 5 gives
        // 2.
        const int component = n % 6 < 4 ? 0 : n % 6 - 3;
        CodeIntraBlock(reference, rasterLevels, component);
        FastCodeIntraBlock(writer, scanLevels, nonZero, predictors[std::size_t(component)], component);
        // Checked after each block, so a drifting predictor stops the test at the block that
        // caused it.
        ASSERT_EQ(predictors, reference.DcPredictors);
    }
    PadToByte(reference.bits);
    FlushOutput(reference.bits);
    const std::size_t size = FinishBytes(writer);
    ASSERT_EQ(size, sink.bytes.size());
    EXPECT_TRUE(std::equal(sink.bytes.begin(), sink.bytes.end(), out.begin()));
}

// The only_dc mix never draws a magnitude, but its largest is still 1 because the distribution
// needs a range from 1 to at least 1.
INSTANTIATE_TEST_SUITE_P(
    Mixes, TableBlockCoder,
    ::testing::Values(LevelMix{"sparse_small", 0.1, 3}, LevelMix{"table_levels", 0.3, 40},
                      LevelMix{"escapes", 0.5, 127}, LevelMix{"long_escapes", 0.7, 255}, LevelMix{"dense", 1.0, 255},
                      LevelMix{"only_dc", 0.0, 1}),
    testing::NamedBy(&LevelMix::name));

}  // namespace
}  // namespace ruvelo
