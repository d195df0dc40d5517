// The reciprocal quantiser and its kernels against QuantizeIntraBlock's divisions, for every input the DCT can give.
#include "encoder/quantiser_reciprocals.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "encoder/encoder_kernels.h"
#include "encoder/quantiser.h"
#include "encoder/vlc_tables.h"
#include "tests/kernel_variants.h"
#include "tests/test_names.h"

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

class QuantiserKernels : public testing::KernelTest<QuantiserKernel> {
protected:
    // Empty when the kernel gives QuantizeIntraBlock's levels for `block`
    // in scan order and marks exactly the non-zero AC levels, else what differs.
    std::string Mismatch(const CoefficientBlock& block, int quantiser, const QuantiserReciprocals& reciprocals) const {
        CoefficientBlock raster = block;
        QuantizeIntraBlock(raster, quantiser);
        CoefficientBlock expected;
        for (int i = 0; i < 64; ++i) expected[i] = raster[ZigzagScan[i]];
        CoefficientBlock got = block;
        const std::uint64_t nonZero = TheKernel()(got, reciprocals);
        for (int i = 0; i < 64; ++i) {
            if (got[i] != expected[i]) {
                return "scan position " + std::to_string(i) + " is " + std::to_string(got[i]) +
                       ", QuantizeIntraBlock gives " + std::to_string(expected[i]);
            }
            if (((nonZero >> i) & 1) != (i > 0 && expected[i] != 0 ? 1u : 0u)) return "bit " + std::to_string(i);
        }
        return {};
    }
};

// Every position of the block holds the same coefficient, so one block
// checks all 64 weights (and the DC rule) at once.
TEST_P(QuantiserKernels, GiveQuantizeIntraBlocksLevelsForEveryCoefficient) {
    for (int quantiser = kMinQuantiser; quantiser <= kMaxQuantiser; ++quantiser) {
        const QuantiserReciprocals reciprocals = MakeQuantiserReciprocals(quantiser);
        for (int value = -1024; value <= 1024; ++value) {
            CoefficientBlock block;
            block.fill(std::int16_t(value));
            ASSERT_EQ(Mismatch(block, quantiser, reciprocals), "") << "quantiser " << quantiser << " value " << value;
        }
    }
}

// Mixed blocks, mostly small values as the DCT of a photograph gives, so
// zero and non-zero levels sit side by side in every lane.
TEST_P(QuantiserKernels, GiveQuantizeIntraBlocksLevelsForRandomBlocks) {
    std::mt19937 random(62);
    std::uniform_int_distribution<int> any(-1024, 1024);
    std::uniform_int_distribution<int> small(-40, 40);
    for (int quantiser : {kMinQuantiser, 3, kDefaultQuantiser, 17, kMaxQuantiser}) {
        const QuantiserReciprocals reciprocals = MakeQuantiserReciprocals(quantiser);
        for (int n = 0; n < 20000; ++n) {
            CoefficientBlock block;
            for (std::int16_t& value : block) value = std::int16_t(n % 4 == 0 ? any(random) : small(random));
            ASSERT_EQ(Mismatch(block, quantiser, reciprocals), "") << "quantiser " << quantiser << " block " << n;
        }
    }
}

TEST_P(QuantiserKernels, KeepEachPositionsOwnCoefficient) {
    CoefficientBlock block;
    for (int i = 0; i < 64; ++i) block[i] = std::int16_t((i % 2 ? -1 : 1) * (i * 16 + 3));
    EXPECT_EQ(Mismatch(block, 4, MakeQuantiserReciprocals(4)), "");
}

INSTANTIATE_TEST_SUITE_P(Kernels, QuantiserKernels, ::testing::ValuesIn(QuantiserKernelVariants()),
                         testing::NamedBy(&KernelVariant<QuantiserKernel>::name));

}  // namespace
}  // namespace ruvelo
