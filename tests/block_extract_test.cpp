// The block extraction kernels against ExtractBlockDifference with an all-128 reference, at any stride.
#include "encoder/block_extract.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "encoder/encoder_kernels.h"
#include "encoder/reference_encode.h"
#include "tests/kernel_variants.h"
#include "tests/test_names.h"

namespace ruvelo {
namespace {

class BlockKernels : public testing::KernelTest<BlockKernel> {
protected:
    // The kernel's block and ExtractBlockDifference's for the 8x8 samples at
    // `at` in a plane of rows `stride` bytes apart.
    void ExpectSameBlock(const std::vector<std::uint8_t>& plane, std::size_t at, int stride) const {
        const std::vector<std::uint8_t> reference(plane.size(), 128);
        CoefficientBlock expected;
        ExtractBlockDifference(reference.data() + at, plane.data() + at, stride, expected);
        CoefficientBlock got;
        got.fill(0x5555);
        TheKernel()(plane.data() + at, std::size_t(stride), got);
        EXPECT_EQ(got, expected) << "stride " << stride << " at " << at;
    }
};

TEST_P(BlockKernels, GiveExtractBlockDifferencesSamplesForRandomPlanes) {
    std::mt19937 random(8);
    // Luma and chroma strides of small and wide pictures; odd offsets.
    for (int stride : {8, 16, 24, 2040, 4080}) {
        std::vector<std::uint8_t> plane(std::size_t(stride) * 8 + 16);
        for (int n = 0; n < 50; ++n) {
            for (std::uint8_t& sample : plane) sample = std::uint8_t(random());
            ExpectSameBlock(plane, std::size_t(n % 9), stride);
        }
    }
}

TEST_P(BlockKernels, GiveExtractBlockDifferencesSamplesForEdgeValues) {
    constexpr int kStride = 24;
    for (int pattern = 0; pattern < 4; ++pattern) {
        std::vector<std::uint8_t> plane(kStride * 8);
        for (std::size_t i = 0; i < plane.size(); ++i) {
            const std::uint8_t values[4][2] = {{0, 255}, {127, 128}, {255, 255}, {0, 0}};
            plane[i] = values[pattern][(i + i / kStride) % 2];
        }
        ExpectSameBlock(plane, 0, kStride);
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, BlockKernels, ::testing::ValuesIn(BlockKernelVariants()),
                         testing::NamedBy(&KernelVariant<BlockKernel>::name));

}  // namespace
}  // namespace ruvelo
