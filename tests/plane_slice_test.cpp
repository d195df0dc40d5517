// Slices coded from YCbCr planes, several quantisers at once: each the bytes the reference encoder writes.
#include "encoder/plane_slice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "encoder/colour_convert.h"
#include "encoder/reference_encode.h"
#include "tests/bit_strings.h"
#include "tests/test_names.h"
#include "tests/test_pictures.h"

namespace ruvelo {
namespace {

struct PlaneSliceCase {
    const char* name;
    testing::Picture picture;
    float divisor;
    std::vector<int> quantisers;  // one CodeSlice call codes them all
};

void PrintTo(const PlaneSliceCase& c, std::ostream* out) { *out << c.name; }

// Slice `row` of the reference encoder's stream of the picture at `quantiser`.
std::vector<std::uint8_t> ReferenceSlice(const PlaneSliceCase& c, int quantiser, int row) {
    testing::RecordingSink sink;
    EXPECT_EQ(EncodePicture(sink, c.picture.width, c.picture.height, c.picture.pixels.data(), c.divisor, nullptr,
                            quantiser),
              EncodeStatus::Ok);
    const std::vector<std::size_t> starts = testing::StartCodeOffsets(sink.bytes);
    // The size's user data, the slices, the end code.
    EXPECT_EQ(starts.size(), std::size_t(c.picture.height / 16 + 2));
    return {sink.bytes.begin() + std::ptrdiff_t(starts[std::size_t(row) + 1]),
            sink.bytes.begin() + std::ptrdiff_t(starts[std::size_t(row) + 2])};
}

class PlaneSlices : public ::testing::TestWithParam<PlaneSliceCase> {};

// Every target gets the reference's slice at its quantiser, whichever
// others are coded beside it, written whole or a macroblock at a time
// (copied out, exactly its bytes, or only measured).
TEST_P(PlaneSlices, AreTheReferenceSlicesAtEachQuantiser) {
    const PlaneSliceCase& c = GetParam();
    const int width = c.picture.width;
    PlaneSet planes(width, c.picture.height);
    ConvertToYCbCr420(planes.Y(), planes.Cb(), planes.Cr(), c.picture.pixels.data(), width, c.picture.height,
                      c.divisor);
    std::vector<SliceSettings> settings;
    for (const int quantiser : c.quantisers) settings.emplace_back(width, c.divisor, quantiser);
    for (const bool rolling : {false, true}) {
        for (int row = 0; row < c.picture.height / 16; ++row) {
            const std::size_t luma = 16 * std::size_t(width) * std::size_t(row);
            const SlicePlanes rows{planes.Y() + luma, planes.Cb() + luma / 4, planes.Cr() + luma / 4,
                                   std::size_t(width)};
            std::vector<std::vector<std::uint8_t>> outs;
            std::vector<std::vector<std::uint8_t>> copies;  // each bounded by a marker just past the slice
            std::vector<SliceTarget> targets;
            for (std::size_t t = 0; t < settings.size(); ++t) {
                const std::vector<std::uint8_t> expected = ReferenceSlice(c, c.quantisers[t], row);
                // Rolling ones by turns copied out and measured.
                outs.emplace_back(rolling ? kMostMacroblockBytes : SliceBufferBytes(width / 16));
                copies.emplace_back(expected.size() + 16, std::uint8_t{0xA5});
                std::uint8_t* copyTo = rolling && t % 2 == 0 ? copies.back().data() : nullptr;
                targets.push_back({&settings[t], outs.back().data(), rolling, copyTo});
            }
            CodeSlice(rows, row, targets);
            for (std::size_t t = 0; t < targets.size(); ++t) {
                const std::vector<std::uint8_t> expected = ReferenceSlice(c, c.quantisers[t], row);
                const std::string where = "quantiser " + std::to_string(c.quantisers[t]) + " row " +
                                          std::to_string(row) + (rolling ? " rolling" : "");
                ASSERT_EQ(targets[t].bytes, expected.size()) << where;
                if (!rolling) {
                    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), outs[t].begin())) << where;
                } else if (targets[t].copyTo != nullptr) {
                    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), copies[t].begin())) << where;
                    EXPECT_EQ(std::count(copies[t].begin() + std::ptrdiff_t(expected.size()), copies[t].end(), 0xA5), 16)
                        << where << ": written past the slice";
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlaneSlices,
    ::testing::Values(
        PlaneSliceCase{"OneMacroblockAlone", testing::Solid(16, 16, 10, 200, 90), 1.0f, {2}},
        PlaneSliceCase{"NoiseAtBothEndsAndAnOddQuantiser", testing::Noise(48, 32, 3), 1.0f, {62, 2, 31, 6}},
        PlaneSliceCase{"SceneAtTheMostQuantisersAtOnce", testing::Scene(368, 48), 1.5f,
                       {2, 4, 6, 8, 10, 12, 14, 16}},
        // 65 macroblocks: vector steps and their tails; a divisor without an exact 16-bit multiplier.
        PlaneSliceCase{"WideNoiseDimmed", testing::Noise(1040, 32, 11), 1.53125f, {12, 4, 40}}),
    testing::NamedBy(&PlaneSliceCase::name));

}  // namespace
}  // namespace ruvelo
