// Every variant of the scaler's two sums against the portable one: the same values for any row, axis and taps.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "picture/lanczos_weights.h"
#include "picture/scaler_kernels.h"
#include "tests/kernel_variants.h"

namespace ruvelo {
namespace {

// Reductions with 1 to 25 taps, from the slight ones a JPEG's own reduction
// leaves (7 and 8 taps) to large ones, at widths that leave every remainder
// of the vector lengths.
const std::pair<int, int> kAxes[] = {{4000, 3733}, {2801, 2800}, {203, 190}, {61, 23}, {17, 16}, {9, 2},
                                     {300, 37},    {13, 1},      {5, 5},     {1, 1},   {100, 25}, {33, 31}};

std::vector<std::uint8_t> RandomBytes(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(count);
    for (std::uint8_t& byte : bytes) byte = std::uint8_t(random());
    // Runs of the extremes, where the negative lobes overshoot most.
    for (std::size_t i = 0; i + 40 < count; i += 97) std::fill_n(bytes.begin() + std::ptrdiff_t(i), 20, i % 2 ? 255 : 0);
    return bytes;
}

using FilterAcross = testing::KernelTest<FilterAcrossKernel>;

TEST_P(FilterAcross, GivesThePortableValues) {
    for (const auto& [source, destination] : kAxes) {
        const FilterAxis axis = LanczosAxis(source, destination);
        // Exactly the row's bytes, so a read past its end shows under the sanitizers.
        const std::vector<std::uint8_t> row = RandomBytes(3 * std::size_t(source), unsigned(source));
        std::vector<std::int16_t> expected(3 * std::size_t(destination) + 1, 7);
        std::vector<std::int16_t> got(expected.size(), 7);
        FastFilterAcrossScalar(row.data(), row.size(), axis, expected.data());
        TheKernel()(row.data(), row.size(), axis, got.data());
        EXPECT_EQ(got, expected) << source << " -> " << destination << ", " << axis.taps << " taps";
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, FilterAcross, ::testing::ValuesIn(FilterAcrossVariants()),
                         [](const auto& param) { return std::string(param.param.name); });

using FilterDown = testing::KernelTest<FilterDownKernel>;

// Rows filtered across span nearly all of int16 in the lobes' overshoot; the
// extremes of both signs are in every row.
TEST_P(FilterDown, GivesThePortableValues) {
    for (const auto& [source, destination] : kAxes) {
        const FilterAxis axis = LanczosAxis(source, destination);
        std::mt19937 random{unsigned(destination)};
        for (const std::size_t values : {std::size_t(1), std::size_t(15), std::size_t(16), std::size_t(47),
                                         std::size_t(3 * 3733)}) {
            std::vector<std::vector<std::int16_t>> rows(std::size_t(axis.taps), std::vector<std::int16_t>(values));
            std::vector<const std::int16_t*> pointers;
            for (std::vector<std::int16_t>& row : rows) {
                for (std::int16_t& value : row) value = std::int16_t(int(random() % 65536) - 32768);
                row.front() = -32768;
                row.back() = 32767;
                pointers.push_back(row.data());
            }
            for (int d = 0; d < destination; d += std::max(1, destination / 5)) {
                const std::int16_t* weights = axis.weights.data() + std::size_t(d) * std::size_t(axis.taps);
                std::vector<std::uint8_t> expected(values + 1, 7);
                std::vector<std::uint8_t> got(values + 1, 7);
                FastFilterDownScalar(pointers.data(), weights, axis.taps, values, expected.data());
                TheKernel()(pointers.data(), weights, axis.taps, values, got.data());
                ASSERT_EQ(got, expected) << source << " -> " << destination << ", row " << d << ", " << values
                                         << " values";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, FilterDown, ::testing::ValuesIn(FilterDownVariants()),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace ruvelo
