// The colour band kernels against ConvertToYCbCr420, for every slider divisor and others, any width and row order.
#include "encoder/colour_band.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "encoder/brightness.h"
#include "encoder/coefficient_block.h"
#include "encoder/colour_convert.h"
#include "encoder/cpu_features.h"
#include "test_names.h"

namespace ruvelo {
namespace {

using Band = void (*)(std::uint8_t*, std::uint8_t*, std::uint8_t*, const std::uint8_t*, std::ptrdiff_t, int, int,
                      const ColourScale&);

struct BandCase {
    const char* name;
    Band band;
    bool (*available)();
};

bool Always() { return true; }

std::vector<BandCase> Bands() {
    std::vector<BandCase> bands = {{"chosen", &ConvertBand, &Always}, {"scalar", &ConvertBandScalar, &Always}};
#if defined(__x86_64__)
    bands.push_back({"avx2", &ConvertBandAvx2, &CpuHasAvx2});
#endif
    return bands;
}

std::vector<float> Divisors() {
    std::vector<float> divisors;
    for (int brightness = kMinBrightness; brightness <= kMaxBrightness; ++brightness) {
        divisors.push_back(BrightnessDivisor(brightness));
    }
    // Divisors that no 16-bit multiplier may serve, and the ends of the range.
    for (float divisor : {1.0000001f, 1.2345678f, 1.4142135f, 1.9999999f, 1.0f, 2.0f}) divisors.push_back(divisor);
    return divisors;
}

class ColourBand : public ::testing::TestWithParam<BandCase> {};

TEST_P(ColourBand, GivesConvertToYCbCr420sBytes) {
    const BandCase& kernel = GetParam();
    if (!kernel.available()) GTEST_SKIP() << "this processor has no " << kernel.name;
    std::mt19937 random(5);
    for (float divisor : Divisors()) {
        const ColourScale scale = MakeColourScale(divisor);
        // The vector kernel takes only divisors with an exact multiplier.
        if (kernel.band != &ConvertBand && kernel.band != &ConvertBandScalar && scale.multiplier == 0) continue;
        for (int width : {2, 14, 16, 18, 46, 48, 50, 4080}) {
            for (int rows : {2, 16}) {
                std::vector<std::uint8_t> bgr(3 * std::size_t(width) * std::size_t(rows));
                for (std::uint8_t& byte : bgr) byte = std::uint8_t(random());
                PlaneSet expected(width, rows);
                ConvertToYCbCr420(expected.Y(), expected.Cb(), expected.Cr(), bgr.data(), width, rows, divisor);

                PlaneSet topDown(width, rows);
                kernel.band(topDown.Y(), topDown.Cb(), topDown.Cr(), bgr.data(), 3 * std::ptrdiff_t(width), width, rows,
                            scale);
                ASSERT_EQ(topDown.Bytes(), expected.Bytes()) << "divisor " << divisor << " width " << width;

                // The same rows stored bottom up, each padded to a multiple of 4 bytes.
                const std::size_t padded = (3 * std::size_t(width) + 3) & ~std::size_t{3};
                std::vector<std::uint8_t> stored(padded * std::size_t(rows), 0xEE);
                for (int r = 0; r < rows; ++r) {
                    std::copy_n(bgr.begin() + std::ptrdiff_t(3 * width * r), 3 * width,
                                stored.begin() + std::ptrdiff_t(padded * std::size_t(rows - 1 - r)));
                }
                PlaneSet bottomUp(width, rows);
                kernel.band(bottomUp.Y(), bottomUp.Cb(), bottomUp.Cr(), stored.data() + padded * std::size_t(rows - 1),
                            -std::ptrdiff_t(padded), width, rows, scale);
                ASSERT_EQ(bottomUp.Bytes(), expected.Bytes()) << "bottom up, divisor " << divisor << " width " << width;
            }
        }
    }
}

TEST_P(ColourBand, GivesConvertToYCbCr420sBytesForEveryChannelValue) {
    const BandCase& kernel = GetParam();
    if (!kernel.available()) GTEST_SKIP() << "this processor has no " << kernel.name;
    // 256 x 2 pixels: every value in every channel, in blocks of mixed values.
    constexpr int kWidth = 256;
    std::vector<std::uint8_t> bgr(3 * kWidth * 2);
    for (int i = 0; i < kWidth * 2; ++i) {
        bgr[std::size_t(3 * i)] = std::uint8_t(i);
        bgr[std::size_t(3 * i + 1)] = std::uint8_t(255 - i);
        bgr[std::size_t(3 * i + 2)] = std::uint8_t(i * 7);
    }
    for (float divisor : Divisors()) {
        const ColourScale scale = MakeColourScale(divisor);
        if (kernel.band != &ConvertBand && kernel.band != &ConvertBandScalar && scale.multiplier == 0) continue;
        PlaneSet expected(kWidth, 2);
        ConvertToYCbCr420(expected.Y(), expected.Cb(), expected.Cr(), bgr.data(), kWidth, 2, divisor);
        PlaneSet got(kWidth, 2);
        kernel.band(got.Y(), got.Cb(), got.Cr(), bgr.data(), 3 * kWidth, kWidth, 2, scale);
        EXPECT_EQ(got.Bytes(), expected.Bytes()) << "divisor " << divisor;
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, ColourBand, ::testing::ValuesIn(Bands()), testing::NamedBy(&BandCase::name));

TEST(ColourScale, EverySliderPositionHasAnExactMultiplier) {
    for (int brightness = kMinBrightness; brightness <= kMaxBrightness; ++brightness) {
        const ColourScale scale = MakeColourScale(BrightnessDivisor(brightness));
        ASSERT_NE(scale.multiplier, 0u) << "brightness " << brightness;
        for (std::uint32_t v = 0; v < 256; ++v) {
            ASSERT_EQ((v * scale.multiplier) >> 16, scale.scaled[v]) << "brightness " << brightness << " value " << v;
        }
    }
    EXPECT_EQ(MakeColourScale(1.0f).multiplier, 65536u) << "full brightness keeps every value";
}

}  // namespace
}  // namespace ruvelo
