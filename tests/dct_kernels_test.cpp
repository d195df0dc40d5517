// The fast DCT kernels against ForwardDct: every output of every block must agree.
#include "encoder/dct_kernels.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "encoder/dct.h"
#include "encoder/encoder_kernels.h"
#include "tests/kernel_variants.h"
#include "tests/test_names.h"

namespace ruvelo {
namespace {

// Holds fast DCT kernels to bit-exact agreement with ForwardDct, with no tolerance. The tests
// differ just in the blocks they build: single samples, extreme patterns and random data, all
// within -128 to 127. Each block goes to Mismatch, which runs both transforms and describes the
// first difference, so a test needs only to compare the text with an empty string.
class DctKernels : public testing::KernelTest<DctKernel> {
protected:
    // Empty when the kernel agrees with ForwardDct on `samples`, else what differs.
    std::string Mismatch(const CoefficientBlock& samples) const {
        // Both transforms overwrite the block they are given, so each gets its own copy of the
        // samples.
        CoefficientBlock expected = samples;
        ForwardDct(expected);
        CoefficientBlock got = samples;
        TheKernel()(got);
        for (int i = 0; i < 64; ++i) {
            if (got[i] != expected[i]) {
                return "output " + std::to_string(i) + " is " + std::to_string(got[i]) + ", ForwardDct gives " +
                       std::to_string(expected[i]);
            }
        }
        return {};
    }
};

// Runs 64 positions times 256 values, 16,384 blocks, so a wrong factor or rounding on one input
// shows up without other samples hiding it.
TEST_P(DctKernels, AgreesOnEverySingleNonZeroSample) {
    for (int position = 0; position < 64; ++position) {
        for (int value = -128; value <= 127; ++value) {
            CoefficientBlock block{};
            block[position] = std::int16_t(value);
            ASSERT_EQ(Mismatch(block), "") << "value " << value << " at " << position;
        }
    }
}

TEST_P(DctKernels, AgreesOnExtremeBlocks) {
    struct Pattern {
        const char* name;
        int (*sample)(int row, int column);
    };
    // Full-range patterns push the intermediate sums towards their limits, where 16-bit lanes
    // could overflow. The ramp runs from -128 to 4 * 63 - 128 = 124, still within range.
    const Pattern patterns[] = {
        {"all -128", [](int, int) { return -128; }},
        {"all 127", [](int, int) { return 127; }},
        {"all 0", [](int, int) { return 0; }},
        {"checkerboard", [](int r, int c) { return (r + c) % 2 ? 127 : -128; }},
        {"inverse checkerboard", [](int r, int c) { return (r + c) % 2 ? -128 : 127; }},
        {"vertical stripes", [](int, int c) { return c % 2 ? 127 : -128; }},
        {"horizontal stripes", [](int r, int) { return r % 2 ? 127 : -128; }},
        {"left half", [](int, int c) { return c < 4 ? 127 : -128; }},
        {"top half", [](int r, int) { return r < 4 ? -128 : 127; }},
        {"ramp", [](int r, int c) { return 4 * (8 * r + c) - 128; }},
    };
    for (const Pattern& pattern : patterns) {
        CoefficientBlock block;
        // Samples lie row by row: index 10 is row 1, column 2.
        for (int i = 0; i < 64; ++i) block[i] = std::int16_t(pattern.sample(i / 8, i % 8));
        EXPECT_EQ(Mismatch(block), "") << pattern.name;
    }
}

TEST_P(DctKernels, AgreesOnAMillionRandomBlocks) {
    // The fixed seed makes a failing block number reproducible with the same standard library; how
    // the distributions map the generator's output may differ between libraries.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> sample(-128, 127);
    std::uniform_int_distribution<int> smallSample(-3, 3);
    for (int n = 0; n < 1'000'000; ++n) {
        // Every fourth block is nearly flat, where exact halves and zero sums are common.
        CoefficientBlock block;
        // Picks blocks 3, 7, 11 and so on, a quarter of a million in all.
        const bool flat = n % 4 == 3;
        for (std::int16_t& value : block) value = std::int16_t(flat ? smallSample(random) : sample(random));
        ASSERT_EQ(Mismatch(block), "") << "block " << n;
    }
}

// The portable variant is ForwardDct itself; where no vector kernel is
// built there is nothing to compare.
INSTANTIATE_TEST_SUITE_P(Kernels, DctKernels, ::testing::ValuesIn(DctKernelVariants().subspan(1)),
                         testing::NamedBy(&KernelVariant<DctKernel>::name));
// GoogleTest otherwise reports a failure for a parameterised suite without instances, which is
// what an empty range after the first variant leaves.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DctKernels);

}  // namespace
}  // namespace ruvelo
