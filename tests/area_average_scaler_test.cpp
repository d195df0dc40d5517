// The area-average scaler behind `decode --size`: the sizes it fits to and the averages it takes.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "picture/area_average_scaler.h"

namespace ruvelo {
namespace {

struct FitCase {
    PictureSize from;
    int bound;
    PictureSize to;
};

// decode --size bounds the longer side: a square box.
TEST(FitWithin, BoundsTheLongerSideKeepsTheShapeAndNeverEnlarges) {
    const FitCase cases[] = {
        {{64, 32}, 16, {16, 8}},
        {{32, 64}, 16, {8, 16}},
        {{48, 48}, 20, {20, 20}},
        {{5, 2}, 4, {4, 2}},  // 1.6 rounds up
        {{3, 2}, 2, {2, 1}},  // 1.33 rounds down
        {{8, 3}, 4, {4, 2}},  // 1.5 rounds up, as GNOME's thumbnailers round
        {{65520, 16}, 128, {128, 1}},  // 0.03 is kept as one row
        {{48, 16}, 48, {48, 16}},  // fits exactly
        {{16, 2800}, 65520, {16, 2800}},  // far within
    };
    for (const FitCase& c : cases) {
        EXPECT_EQ(FitWithin(c.from, {c.bound, c.bound}), c.to)
            << c.from.width << " x " << c.from.height << " within " << c.bound;
    }
}

std::vector<std::uint8_t> RandomRgb(PictureSize size, unsigned seed) {
    std::vector<std::uint8_t> rgb(3 * std::size_t(size.width) * std::size_t(size.height));
    std::mt19937 random(seed);
    for (std::uint8_t& value : rgb) value = std::uint8_t(random());
    return rgb;
}

// Red, green and blue of one pixel differ, so a swapped channel or a
// transposed picture shows.
TEST(ScaleDownByAreaAverage, CutPixelsCountByThePartInside) {
    // 3 -> 2: the middle pixel is split in half between the two.
    const std::vector<std::uint8_t> row = {0, 30, 60, 90, 120, 150, 255, 240, 210};
    EXPECT_EQ(ScaleDownByAreaAverage(row.data(), {3, 1}, {2, 1}),
              (std::vector<std::uint8_t>{30, 60, 90, 200, 200, 190}));
    // The same as a column.
    EXPECT_EQ(ScaleDownByAreaAverage(row.data(), {1, 3}, {1, 2}),
              (std::vector<std::uint8_t>{30, 60, 90, 200, 200, 190}));
    // 2 x 2 -> 1 x 1 rounds to nearest: (1 + 2 + 2 + 2) / 4 = 1.75.
    const std::vector<std::uint8_t> square = {1, 0, 7, 2, 0, 7, 2, 1, 7, 2, 1, 8};
    EXPECT_EQ(ScaleDownByAreaAverage(square.data(), {2, 2}, {1, 1}), (std::vector<std::uint8_t>{2, 1, 7}));
}

TEST(ScaleDownByAreaAverage, TheSameSizeKeepsEveryPixel) {
    const std::vector<std::uint8_t> rgb = RandomRgb({7, 5}, 1);
    EXPECT_EQ(ScaleDownByAreaAverage(rgb.data(), {7, 5}, {7, 5}), rgb);
}

// Against the area integral worked out in floating point: every value is
// the true average rounded to nearest.
TEST(ScaleDownByAreaAverage, GivesTheRoundedAverageAtOddRatios) {
    const PictureSize cases[][2] = {{{37, 23}, {10, 7}}, {{16, 16}, {5, 3}}, {{100, 1}, {7, 1}}, {{9, 40}, {9, 13}}};
    for (const auto& [from, to] : cases) {
        const std::vector<std::uint8_t> rgb = RandomRgb(from, unsigned(from.width * 100 + to.width));
        const std::vector<std::uint8_t> out = ScaleDownByAreaAverage(rgb.data(), from, to);
        ASSERT_EQ(out.size(), 3 * std::size_t(to.width) * std::size_t(to.height));
        const double sx = double(from.width) / to.width;
        const double sy = double(from.height) / to.height;
        for (int y = 0; y < to.height; ++y) {
            for (int x = 0; x < to.width; ++x) {
                for (int channel = 0; channel < 3; ++channel) {
                    double sum = 0;
                    for (int j = 0; j < from.height; ++j) {
                        const double coverY =
                            std::max(0.0, std::min(j + 1.0, (y + 1) * sy) - std::max(double(j), y * sy));
                        for (int i = 0; i < from.width && coverY > 0; ++i) {
                            const double coverX =
                                std::max(0.0, std::min(i + 1.0, (x + 1) * sx) - std::max(double(i), x * sx));
                            sum += coverX * coverY * rgb[3 * (std::size_t(j) * from.width + i) + channel];
                        }
                    }
                    const double average = sum / (sx * sy);
                    const int got = out[3 * (std::size_t(y) * to.width + x) + channel];
                    ASSERT_LE(std::abs(got - average), 0.5 + 1e-9)
                        << from.width << " x " << from.height << " -> " << to.width << " x " << to.height << " at "
                        << x << ", " << y << " channel " << channel;
                }
            }
        }
    }
}

}  // namespace
}  // namespace ruvelo
