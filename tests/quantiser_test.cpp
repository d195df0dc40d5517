/*
 * Checks QuantizeIntraBlock against fixed levels, one coefficient at a time, and pins some of the
 * weights behind them. Each case runs through Quantized, so a failure points to a single position,
 * value and quantiser.
 */
#include "encoder/quantiser.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/test_names.h"

namespace ruvelo {
namespace {

// Quantises in place a block that is zero except at `index`, which counts in raster order, not
// scan order.
std::int16_t Quantized(int index, std::int16_t value, int quantiser) {
    CoefficientBlock block{};
    block[index] = value;
    QuantizeIntraBlock(block, quantiser);
    return block[index];
}

struct QuantCase {
    int index;
    std::int16_t value;
    int quantiser;
    std::int16_t level;
};

const auto QuantCaseName = testing::NamedBy([](const QuantCase& c) {
    return "index" + std::to_string(c.index) + " value" + std::to_string(c.value) + " q" + std::to_string(c.quantiser);
});

class IntraQuantization : public ::testing::TestWithParam<QuantCase> {};

TEST_P(IntraQuantization, GivesLevel) {
    const QuantCase& c = GetParam();
    EXPECT_EQ(Quantized(c.index, c.value, c.quantiser), c.level)
        << "index " << c.index << " value " << c.value << " quantiser " << c.quantiser;
}

// The divisor is 8 at each quantiser here: 12 / 8 = 1.5 gives 2, -4 / 8 = -0.5 gives -1.
INSTANTIATE_TEST_SUITE_P(
    DcRoundsHalvesAwayFromZeroAtAnyQuantiser, IntraQuantization,
    ::testing::Values(QuantCase{0, 576, 6, 72}, QuantCase{0, 12, 2, 2}, QuantCase{0, 4, 62, 1},
                      QuantCase{0, 3, 6, 0}, QuantCase{0, -3, 6, 0}, QuantCase{0, -4, 2, -1},
                      QuantCase{0, -5, 62, -1}, QuantCase{0, 1016, 6, 127}, QuantCase{0, -1024, 31, -128}),
    QuantCaseName);

// Weight 16, quantiser 6: 100 gives (3200 + 8) / 16 = 200, then (200 + 5) / 12 = 17. At quantiser
// 2, 1000 would reach 500 and is limited to 255.
INSTANTIATE_TEST_SUITE_P(
    AcUsesMatrixAndQuantiser, IntraQuantization,
    ::testing::Values(QuantCase{1, 100, 6, 17}, QuantCase{1, -100, 6, -17}, QuantCase{1, 4, 6, 1},
                      QuantCase{1, 3, 6, 0}, QuantCase{1, -4, 6, -1}, QuantCase{1, 1000, 2, 255},
                      QuantCase{1, -1000, 2, -255}, QuantCase{63, 1000, 2, 97}, QuantCase{63, 1000, 62, 3}),
    QuantCaseName);

TEST(IntraQuantization, UsesTheDefaultIntraMatrix) {
    EXPECT_EQ(IntraQuantMatrix[0], 8);
    EXPECT_EQ(IntraQuantMatrix[1], 16);
    EXPECT_EQ(IntraQuantMatrix[8], 16);
    EXPECT_EQ(IntraQuantMatrix[63], 83);
    // The matrix is symmetric except where the standard's is not.
    EXPECT_EQ(IntraQuantMatrix[8 * 2 + 7], 38);
    // Mirrors the entry above, so a transposed table fails here.
    EXPECT_EQ(IntraQuantMatrix[8 * 7 + 2], 35);
}

}  // namespace
}  // namespace ruvelo
