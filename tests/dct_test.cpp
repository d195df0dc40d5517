#include "encoder/dct.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ruvelo {
namespace {

// The double nearest to C(i) cos(theta) for the double theta = ((j + 0.5) i) (pi/8),
// computed independently with 300-bit arithmetic.
constexpr DctMatrixTable kExactBasis = {
    0x1.6a09e667f3bcdp-2, 0x1.6a09e667f3bcdp-2, 0x1.6a09e667f3bcdp-2, 0x1.6a09e667f3bcdp-2, 0x1.6a09e667f3bcdp-2, 0x1.6a09e667f3bcdp-2, 0x1.6a09e667f3bcdp-2, 0x1.6a09e667f3bcdp-2,
    0x1.f6297cff75cb0p-2, 0x1.a9b66290ea1a3p-2, 0x1.1c73b39ae68c9p-2, 0x1.8f8b83c69a60dp-4, -0x1.8f8b83c69a608p-4, -0x1.1c73b39ae68c6p-2, -0x1.a9b66290ea1a4p-2, -0x1.f6297cff75cb0p-2,
    0x1.d906bcf328d46p-2, 0x1.87de2a6aea964p-3, -0x1.87de2a6aea962p-3, -0x1.d906bcf328d46p-2, -0x1.d906bcf328d47p-2, -0x1.87de2a6aea96dp-3, 0x1.87de2a6aea967p-3, 0x1.d906bcf328d44p-2,
    0x1.a9b66290ea1a3p-2, -0x1.8f8b83c69a608p-4, -0x1.f6297cff75cb0p-2, -0x1.1c73b39ae68c8p-2, 0x1.1c73b39ae68c5p-2, 0x1.f6297cff75cb0p-2, 0x1.8f8b83c69a61dp-4, -0x1.a9b66290ea1a2p-2,
    0x1.6a09e667f3bcdp-2, -0x1.6a09e667f3bccp-2, -0x1.6a09e667f3bcep-2, 0x1.6a09e667f3bcbp-2, 0x1.6a09e667f3bcep-2, -0x1.6a09e667f3bc5p-2, -0x1.6a09e667f3bc9p-2, 0x1.6a09e667f3bc4p-2,
    0x1.1c73b39ae68c9p-2, -0x1.f6297cff75cb0p-2, 0x1.8f8b83c69a60cp-4, 0x1.a9b66290ea1a5p-2, -0x1.a9b66290ea1a2p-2, -0x1.8f8b83c69a602p-4, 0x1.f6297cff75cb2p-2, -0x1.1c73b39ae68c2p-2,
    0x1.87de2a6aea964p-3, -0x1.d906bcf328d47p-2, 0x1.d906bcf328d44p-2, -0x1.87de2a6aea965p-3, -0x1.87de2a6aea971p-3, 0x1.d906bcf328d46p-2, -0x1.d906bcf328d43p-2, 0x1.87de2a6aea95fp-3,
    0x1.8f8b83c69a60dp-4, -0x1.1c73b39ae68c8p-2, 0x1.a9b66290ea1a5p-2, -0x1.f6297cff75cb2p-2, 0x1.f6297cff75cb0p-2, -0x1.a9b66290ea1a1p-2, 0x1.1c73b39ae68c2p-2, -0x1.8f8b83c69a616p-4,
};

TEST(DctMatrix, IsTheCorrectlyRoundedBasisForTheRoundedAngles) {
    const DctMatrixTable built = BuildDctMatrix();
    for (int i = 0; i < 64; ++i) EXPECT_EQ(built[i], kExactBasis[i]) << "entry (" << i / 8 << ", " << i % 8 << ")";
    EXPECT_EQ(built[8 * 1 + 0], 0.49039264020161522);
    EXPECT_EQ(built[8 * 2 + 1], 0.19134171618254492);
    EXPECT_EQ(built[8 * 7 + 7], -0.097545161008064291);
    EXPECT_EQ(built[8 * 4 + 5], -0.35355339059327334) << "theta is the rounded double, not 5 pi / 4";
    EXPECT_EQ(DctMatrix(), built);
}

CoefficientBlock Filled(std::int16_t value) {
    CoefficientBlock block;
    block.fill(value);
    return block;
}

TEST(ForwardDct, FlatBlockGivesOnlyDcOfEightTimesTheValue) {
    for (std::int16_t value : {std::int16_t(72), std::int16_t(-128), std::int16_t(127), std::int16_t(0)}) {
        CoefficientBlock block = Filled(value);
        ForwardDct(block);
        CoefficientBlock expected{};
        expected[0] = std::int16_t(8 * value);
        EXPECT_EQ(block, expected) << "value " << value;
    }
}

// A single 4 at index 0: exact halves at (0,0), (0,4), (4,0), (4,4) round
// toward minus infinity, so +4 gives 0 there and -4 gives -1.
constexpr CoefficientBlock kImpulseOfFour = {
    0, 1, 1, 1, 0, 0, 0, 0,
    1, 1, 1, 1, 1, 1, 0, 0,
    1, 1, 1, 1, 1, 1, 0, 0,
    1, 1, 1, 1, 1, 0, 0, 0,
    0, 1, 1, 1, 0, 0, 0, 0,
    0, 1, 1, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
};

TEST(ForwardDct, RoundsExactHalvesDown) {
    CoefficientBlock positive{};
    positive[0] = 4;
    ForwardDct(positive);
    EXPECT_EQ(positive, kImpulseOfFour);

    CoefficientBlock negative{};
    negative[0] = -4;
    ForwardDct(negative);
    CoefficientBlock expected;
    for (int i = 0; i < 64; ++i) expected[i] = std::int16_t(-kImpulseOfFour[i]);
    for (int i : {0, 4, 32, 36}) expected[i] = -1;
    EXPECT_EQ(negative, expected);
}

TEST(ForwardDct, ExtremeCheckerboardStaysWithinRange) {
    CoefficientBlock block;
    for (int i = 0; i < 64; ++i) block[i] = ((i / 8 + i % 8) % 2) ? 127 : -128;
    ForwardDct(block);
    for (int i = 0; i < 64; ++i) {
        EXPECT_GE(block[i], -1024);
        EXPECT_LE(block[i], 1024);
    }
    EXPECT_EQ(block[0], -4) << "8 times the mean of -0.5";
    for (int i = 1; i < 63; ++i) EXPECT_LT(std::abs(block[i]), std::abs(block[63])) << "index " << i;
}

}  // namespace
}  // namespace ruvelo
