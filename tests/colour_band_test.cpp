// The colour band kernels against ConvertToYCbCr420, for every slider divisor and others, any width and row order.
#include "encoder/colour_band.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "encoder/brightness.h"
#include "encoder/coefficient_block.h"
#include "encoder/colour_convert.h"
#include "encoder/encoder_kernels.h"
#include "tests/kernel_variants.h"
#include "tests/test_names.h"

namespace ruvelo {
namespace {

// The one float divisor in 1..2 whose scaling no 16-bit multiplier gives
// (found by trying them all), where the vector kernel takes the scalar steps.
constexpr float kNoMultiplier = 1.53125f;

// Both band tests loop over this list, so kNoMultiplier takes them through the case where the
// scale has multiplier 0 as well as the multiplied one.
std::vector<float> Divisors() {
    std::vector<float> divisors;
    for (int brightness = kMinBrightness; brightness <= kMaxBrightness; ++brightness) {
        divisors.push_back(BrightnessDivisor(brightness));
    }
    // Others, the ends of the range, and kNoMultiplier.
    for (float divisor : {1.0000001f, 1.2345678f, 1.4142135f, 1.9999999f, 1.0f, 2.0f, kNoMultiplier}) {
        divisors.push_back(divisor);
    }
    return divisors;
}

// The test parameter is one kernel variant, so each TEST_P below runs once per entry of
// ColourKernelVariants().
class ColourBand : public testing::KernelTest<ColourKernel> {};

TEST_P(ColourBand, GivesConvertToYCbCr420sBytes) {
    const ColourKernel kernel = TheKernel();
    // The fixed seed makes a failure repeat. The generator runs on across all cases, so adding or
    // reordering a divisor, width or row count changes the pixels of the cases after it.
    std::mt19937 random(5);
    for (float divisor : Divisors()) {
        const ColourScale scale = MakeColourScale(divisor);
        // All widths are even, as 4:2:0 shares one Cb and one Cr among 2 x 2 pixels. Most sit at,
        // or 2 pixels either side of, a multiple of 16, to reach both whole blocks and the
        // leftover pixels at a row's end.
        for (int width : {2, 14, 16, 18, 30, 32, 34, 46, 48, 50, 62, 64, 66, 126, 128, 130, 4080}) {
            for (int rows : {2, 16}) {
                std::vector<std::uint8_t> bgr(3 * std::size_t(width) * std::size_t(rows));
                for (std::uint8_t& byte : bgr) byte = std::uint8_t(random());
                PlaneSet expected(width, rows);
                ConvertToYCbCr420(expected.Y(), expected.Cb(), expected.Cr(), bgr.data(), width, rows, divisor);

                PlaneSet topDown(width, rows);
                kernel(topDown.Y(), topDown.Cb(), topDown.Cr(), bgr.data(), 3 * std::ptrdiff_t(width), width, rows,
                            scale);
                ASSERT_EQ(topDown.Bytes(), expected.Bytes()) << "divisor " << divisor << " width " << width;

                // The same rows stored bottom up, each padded to a multiple of 4 bytes.
                const std::size_t padded = (3 * std::size_t(width) + 3) & ~std::size_t{3};
                // Width 18 gives 54 bytes of pixels padded to 56, while width 16 fills its 48
                // exactly. The 0xEE filler differs from the pixels around it, so a kernel that
                // took padding for pixels would tend to give other planes.
                std::vector<std::uint8_t> stored(padded * std::size_t(rows), 0xEE);
                for (int r = 0; r < rows; ++r) {
                    std::copy_n(bgr.begin() + std::ptrdiff_t(3 * width * r), 3 * width,
                                stored.begin() + std::ptrdiff_t(padded * std::size_t(rows - 1 - r)));
                }
                PlaneSet bottomUp(width, rows);
                // The pointer starts at the last stored row, which holds the top row of the
                // picture, and the negative stride steps back towards the start of the buffer. The
                // picture is unchanged, so the same expected planes apply.
                kernel(bottomUp.Y(), bottomUp.Cb(), bottomUp.Cr(), stored.data() + padded * std::size_t(rows - 1),
                            -std::ptrdiff_t(padded), width, rows, scale);
                ASSERT_EQ(bottomUp.Bytes(), expected.Bytes()) << "bottom up, divisor " << divisor << " width " << width;
            }
        }
    }
}

TEST_P(ColourBand, GivesConvertToYCbCr420sBytesForEveryChannelValue) {
    const ColourKernel kernel = TheKernel();
    // 256 x 2 pixels: every value in every channel, in blocks of mixed values.
    constexpr int kWidth = 256;
    std::vector<std::uint8_t> bgr(3 * kWidth * 2);
    for (int i = 0; i < kWidth * 2; ++i) {
        bgr[std::size_t(3 * i)] = std::uint8_t(i);
        bgr[std::size_t(3 * i + 1)] = std::uint8_t(255 - i);
        // Since 7 is odd, i * 7 modulo 256 meets each value once in 256 steps, in a scattered
        // order: i = 37 gives 259, stored as 3. All three patterns repeat after 256, so the second
        // row equals the first.
        bgr[std::size_t(3 * i + 2)] = std::uint8_t(i * 7);
    }
    for (float divisor : Divisors()) {
        const ColourScale scale = MakeColourScale(divisor);
        PlaneSet expected(kWidth, 2);
        ConvertToYCbCr420(expected.Y(), expected.Cb(), expected.Cr(), bgr.data(), kWidth, 2, divisor);
        PlaneSet got(kWidth, 2);
        kernel(got.Y(), got.Cb(), got.Cr(), bgr.data(), 3 * kWidth, kWidth, 2, scale);
        // EXPECT, not ASSERT, so one failing divisor does not hide the results of the others.
        EXPECT_EQ(got.Bytes(), expected.Bytes()) << "divisor " << divisor;
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, ColourBand, ::testing::ValuesIn(ColourKernelVariants()),
                         testing::NamedBy(&KernelVariant<ColourKernel>::name));

TEST(ColourScale, EverySliderPositionHasAnExactMultiplier) {
    for (int brightness = kMinBrightness; brightness <= kMaxBrightness; ++brightness) {
        const ColourScale scale = MakeColourScale(BrightnessDivisor(brightness));
        // Zero means that no multiplier was found, so it is ruled out before the products are
        // compared.
        ASSERT_NE(scale.multiplier, 0u) << "brightness " << brightness;
        for (std::uint32_t v = 0; v < 256; ++v) {
            // The multiplier is a fixed-point factor with 16 fraction bits, and the shift drops
            // the fraction. It must match the table for all 256 byte values, not just come close.
            ASSERT_EQ((v * scale.multiplier) >> 16, scale.scaled[v]) << "brightness " << brightness << " value " << v;
        }
    }
    // 65536 is 1.0 in this form: 255 * 65536 >> 16 is 255. It needs 17 bits, and cut to 16 it
    // would become 0, the mark for no multiplier.
    EXPECT_EQ(MakeColourScale(1.0f).multiplier, 65536u) << "full brightness keeps every value";
    EXPECT_EQ(MakeColourScale(kNoMultiplier).multiplier, 0u);
}

}  // namespace
}  // namespace ruvelo
