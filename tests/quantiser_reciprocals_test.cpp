// The reciprocal quantiser against QuantizeIntraBlock's divisions, for every input the DCT can give.
#include "encoder/quantiser_reciprocals.h"

#include <gtest/gtest.h>

#include "encoder/quantiser.h"

namespace ruvelo {
namespace {

// QuantizeIntraBlock's two divisions, before the limit of 255.
int DividedLevel(int magnitude, int weight, int quantiser) {
    const int t = (32 * magnitude + (weight >> 1)) / weight;
    return (t + ((3 * quantiser + 2) >> 2)) / (2 * quantiser);
}

TEST(QuantiserReciprocals, EqualTheDivisionsForEveryMagnitudeWeightAndQuantiser) {
    for (int quantiser = kMinQuantiser; quantiser <= kMaxQuantiser; ++quantiser) {
        const QuantiserReciprocals reciprocals = MakeQuantiserReciprocals(quantiser);
        for (int index = 1; index < 64; ++index) {
            for (int magnitude = 0; magnitude <= 1024; ++magnitude) {
                ASSERT_EQ(ReciprocalLevel(reciprocals, index, magnitude),
                          DividedLevel(magnitude, IntraQuantMatrix[index], quantiser))
                    << "quantiser " << quantiser << " index " << index << " magnitude " << magnitude;
            }
        }
    }
}

// Every position of the block holds the same coefficient, so one block
// checks all 64 weights (and the DC rule) at once.
TEST(FastQuantizeIntraBlock, GivesQuantizeIntraBlocksLevelsAndTheirNonZeroPositions) {
    for (int quantiser = kMinQuantiser; quantiser <= kMaxQuantiser; ++quantiser) {
        const QuantiserReciprocals reciprocals = MakeQuantiserReciprocals(quantiser);
        for (int value = -1024; value <= 1024; ++value) {
            CoefficientBlock expected;
            expected.fill(std::int16_t(value));
            CoefficientBlock got = expected;
            QuantizeIntraBlock(expected, quantiser);
            const std::uint64_t nonZero = FastQuantizeIntraBlock(got, reciprocals);
            ASSERT_EQ(got, expected) << "quantiser " << quantiser << " value " << value;
            for (int i = 0; i < 64; ++i) {
                ASSERT_EQ((nonZero >> i) & 1, i > 0 && expected[i] != 0) << "bit " << i << " value " << value;
            }
        }
    }
}

TEST(FastQuantizeIntraBlock, KeepsEachPositionsOwnCoefficient) {
    CoefficientBlock expected;
    for (int i = 0; i < 64; ++i) expected[i] = std::int16_t((i % 2 ? -1 : 1) * (i * 16 + 3));
    CoefficientBlock got = expected;
    QuantizeIntraBlock(expected, 4);
    FastQuantizeIntraBlock(got, MakeQuantiserReciprocals(4));
    EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace ruvelo
