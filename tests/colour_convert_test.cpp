/*
 * Pins the exact integer samples that the BGR to 4:2:0 YCbCr conversion gives, and the exact
 * divisor behind each brightness setting. Both case tables run through one helper that converts a
 * 2 x 2 picture and reads its samples back. Grey pixels let the brightness tests see the divided
 * channel directly in Y, without the colour weights mixing in. A separate 4 x 2 picture checks
 * where rows and planes lie in memory.
 */
#include "encoder/colour_convert.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>

#include "encoder/brightness.h"
#include "encoder/coefficient_block.h"
#include "tests/test_names.h"

namespace ruvelo {
namespace {

struct Bgr {
    std::uint8_t blue, green, red;
};

struct Converted {
    std::array<int, 4> y;  // top-left, top-right, bottom-left, bottom-right
    int cb;
    int cr;
};

Converted Convert2x2(std::array<Bgr, 4> pixels, float divisor) {
    // Source order: top-left, top-right, then bottom-left, bottom-right.
    std::uint8_t source[12];
    // The copy relies on Bgr being three bytes without padding, so four pixels fill the 12 bytes
    // as two tightly packed rows of 6.
    std::memcpy(source, pixels.data(), sizeof source);
    PlaneSet planes(2, 2);
    ConvertToYCbCr420(planes.Y(), planes.Cb(), planes.Cr(), source, 2, 2, divisor);
    return {{planes.Y()[0], planes.Y()[1], planes.Y()[2], planes.Y()[3]}, planes.Cb()[0], planes.Cr()[0]};
}

struct ColourCase {
    const char* name;
    std::array<Bgr, 4> pixels;
    float divisor;
    Converted expected;
};

std::array<Bgr, 4> AllFour(Bgr p) { return {p, p, p, p}; }

class ColourConversion : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ColourConversion, GivesFullRangeBt601Samples) {
    const ColourCase& c = GetParam();
    const Converted got = Convert2x2(c.pixels, c.divisor);
    EXPECT_EQ(got.y, c.expected.y);
    EXPECT_EQ(got.cb, c.expected.cb);
    EXPECT_EQ(got.cr, c.expected.cr);
}

// The Y values fit weights of 77, 150 and 29 out of 256, rounded to nearest: red 255 gives 76.7,
// so 77. The lone red pixel moves chroma by a quarter of its full shift: Cb by about -43 / 4 =
// -10.75, giving 117, and Cr by 127.5 / 4 = 31.9, giving 160.
INSTANTIATE_TEST_SUITE_P(
    TwoByTwoPictures, ColourConversion,
    ::testing::Values(
        ColourCase{"grey200", AllFour({200, 200, 200}), 1.0f, {{200, 200, 200, 200}, 128, 128}},
        ColourCase{"grey200 at 1.5", AllFour({200, 200, 200}), 1.5f, {{133, 133, 133, 133}, 128, 128}},
        ColourCase{"red", AllFour({0, 0, 255}), 1.0f, {{77, 77, 77, 77}, 85, 255}},
        ColourCase{"blue", AllFour({255, 0, 0}), 1.0f, {{29, 29, 29, 29}, 255, 107}},
        ColourCase{"green", AllFour({0, 255, 0}), 1.0f, {{149, 149, 149, 149}, 43, 21}},
        ColourCase{"white", AllFour({255, 255, 255}), 1.0f, {{255, 255, 255, 255}, 128, 128}},
        ColourCase{"white at 2.0", AllFour({255, 255, 255}), 2.0f, {{127, 127, 127, 127}, 128, 128}},
        // Only the bottom-right pixel is red: it alone sets Y there and shifts both chroma values.
        ColourCase{"red bottom right", {Bgr{0, 0, 0}, Bgr{0, 0, 0}, Bgr{0, 0, 0}, Bgr{0, 0, 255}}, 1.0f,
                   {{0, 0, 0, 77}, 117, 160}},
        // Exactly half a chroma step rounds down, toward minus infinity.
        ColourCase{"blue 1", AllFour({1, 0, 0}), 1.0f, {{0, 0, 0, 0}, 128, 128}},
        ColourCase{"blue 2", AllFour({2, 0, 0}), 1.0f, {{0, 0, 0, 0}, 129, 128}},
        ColourCase{"blue 1 green 1", AllFour({1, 1, 0}), 1.0f, {{1, 1, 1, 1}, 128, 127}}),
    testing::NamedBy(&ColourCase::name));

TEST(ColourConversion, LaysOutPlanesRowByRow) {
    // 4 x 2 pixels: each 2x2 block a different grey, so a wrong plane
    // position or source stride shows as a swapped sample.
    const std::uint8_t greys[2][4] = {{10, 20, 30, 40}, {50, 60, 70, 80}};
    std::uint8_t source[4 * 2 * 3];
    for (int r = 0; r < 2; ++r) {
        // Equal bytes in all three channels keep the pixel grey. Row 1, column 2 starts at byte (4
        // + 2) * 3 = 18, as rows follow each other without padding.
        for (int c = 0; c < 4; ++c) std::memset(source + (4 * r + c) * 3, greys[r][c], 3);
    }
    PlaneSet planes(4, 2);
    ConvertToYCbCr420(planes.Y(), planes.Cb(), planes.Cr(), source, 4, 2, 1.0f);
    EXPECT_EQ(std::vector<std::uint8_t>(planes.Y(), planes.Y() + 8),
              (std::vector<std::uint8_t>{10, 20, 30, 40, 50, 60, 70, 80}));
    // The planes are adjacent: 4 x 2 Y samples, then one Cb for each 2 x 2 block, so 2 before Cr
    // starts.
    EXPECT_EQ(planes.Cb() - planes.Y(), 8);
    EXPECT_EQ(planes.Cr() - planes.Cb(), 2);
}

struct DivisorCase {
    int brightness;
    std::uint32_t bits;
    int scaled255, scaled200, scaled3;
};

class BrightnessScaling : public ::testing::TestWithParam<DivisorCase> {};

int ScaledGrey(std::uint8_t value, float divisor) { return Convert2x2(AllFour({value, value, value}), divisor).y[0]; }

TEST_P(BrightnessScaling, UsesTheSinglePrecisionDivisor) {
    const DivisorCase& c = GetParam();
    const float divisor = BrightnessDivisor(c.brightness);
    // Comparing bits catches a divisor that is off by a single float step, which the truncated
    // samples below could hide.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(divisor), c.bits) << "brightness " << c.brightness;
    // A grey pixel's Y is its scaled channel value.
    EXPECT_EQ(ScaledGrey(255, divisor), c.scaled255);
    EXPECT_EQ(ScaledGrey(200, divisor), c.scaled200);
    EXPECT_EQ(ScaledGrey(3, divisor), c.scaled3);
}

// The divisor falls by 0.1 a step, from 2.0 at 0 to 1.0 at 10, and quotients are truncated: at 7,
// 200 / 1.3 = 153.8 gives 153.
INSTANTIATE_TEST_SUITE_P(
    ElevenSliderPositions, BrightnessScaling,
    ::testing::Values(DivisorCase{0, 0x40000000, 127, 100, 1}, DivisorCase{1, 0x3FF33333, 134, 105, 1},
                      DivisorCase{2, 0x3FE66666, 141, 111, 1}, DivisorCase{3, 0x3FD9999A, 149, 117, 1},
                      DivisorCase{4, 0x3FCCCCCD, 159, 124, 1}, DivisorCase{5, 0x3FC00000, 170, 133, 2},
                      DivisorCase{6, 0x3FB33333, 182, 142, 2}, DivisorCase{7, 0x3FA66666, 196, 153, 2},
                      DivisorCase{8, 0x3F99999A, 212, 166, 2}, DivisorCase{9, 0x3F8CCCCD, 231, 181, 2},
                      DivisorCase{10, 0x3F800000, 255, 200, 3}),
    testing::NamedBy([](const DivisorCase& c) { return "brightness" + std::to_string(c.brightness); }));

// These values sit where the exact quotient is whole, so the divisor's tiny error decides the
// result. The float nearest 1.6 is slightly larger, so 8 / 1.6 is about 4.99999993 and truncates
// to 4. The quotient needs more than single precision too, since as a float it would round back to
// 5.
TEST(BrightnessScaling, SinglePrecisionDivisorsDifferFromDoubleOnes) {
    // A double 1.6, 1.2, 1.3 or 1.7 would give 5, 5, 29 and 10.
    EXPECT_EQ(ScaledGrey(8, BrightnessDivisor(4)), 4);
    EXPECT_EQ(ScaledGrey(6, BrightnessDivisor(8)), 4);
    // Here the float lies below 1.3, so the quotient is just over 30 and stays 30.
    EXPECT_EQ(ScaledGrey(39, BrightnessDivisor(7)), 30);
    EXPECT_EQ(ScaledGrey(17, BrightnessDivisor(3)), 9);
}

}  // namespace
}  // namespace ruvelo
