// The byte budget search from kept planes: the quantiser a plain search over every size would choose, and its plain stream.
#include "conversion/budget_encode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "encoder/colour_convert.h"
#include "encoder/quantiser.h"
#include "picture/memory_picture_reader.h"
#include "picture/stretched_bands.h"
#include "tests/encode_in_memory.h"
#include "tests/test_names.h"
#include "tests/test_pictures.h"

namespace ruvelo {
namespace {

using Status = XqiWriteResult::Status;

// The picture as the encoder gets it: stretched onto whole macroblocks.
testing::Picture Stretched(const testing::Picture& picture) {
    const BgrPixels pixels{picture.width, picture.height, picture.pixels};
    MemoryPictureReader reader(pixels, 24);
    StretchedBands bands(reader);
    testing::Picture stretched{bands.Width(), bands.Height(), {}};
    std::vector<std::uint8_t> scratch(16 * 3 * std::size_t(bands.Width()));
    for (int band = 0; band < bands.Height() / 16; ++band) {
        const std::uint8_t* rows = bands.Band(band, scratch.data());
        stretched.pixels.insert(stretched.pixels.end(), rows, rows + scratch.size());
    }
    return stretched;
}

// The search over the picture stretched, its planes kept in `planes`.
BudgetResult Search(const testing::Picture& picture, std::uint64_t maxBytes, int threads, const Palette* palette,
                    std::optional<KeptPlanes>& planes, const std::atomic<bool>* cancel = nullptr) {
    const BgrPixels pixels{picture.width, picture.height, picture.pixels};
    MemoryPictureReader reader(pixels, 24);
    StretchedBands bands(reader);
    planes.emplace(bands.Width(), bands.Height());
    return EncodeWithinBudget(
        bands, *planes,
        {.maxBytes = maxBytes, .divisor = 1.25f, .palette = palette, .threads = threads, .cancel = cancel});
}

struct BudgetSearchCase {
    const char* name;
    testing::Picture picture;  // sides that are not multiples of 16, mostly
    bool palette;
};

void PrintTo(const BudgetSearchCase& c, std::ostream* out) { *out << c.name; }

class BudgetSearch : public ::testing::TestWithParam<BudgetSearchCase> {};

// At budgets on and beside each quantiser's size, on one thread and on
// several: the finest even quantiser whose plain stream fits, that stream
// byte for byte, the planes the encoder converts, and when nothing fits
// the size at quantiser 62.
TEST_P(BudgetSearch, ChoosesTheFinestFitAndWritesItsPlainStream) {
    const BudgetSearchCase& c = GetParam();
    const Palette palette{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0xFFFFFFFF};
    const Palette* usedPalette = c.palette ? &palette : nullptr;
    const testing::Picture stretched = Stretched(c.picture);
    std::vector<std::vector<std::uint8_t>> plain;  // by (quantiser - 2) / 2
    for (int quantiser = kMinQuantiser; quantiser <= kMaxQuantiser; quantiser += 2) {
        plain.push_back(testing::EncodeInMemory(stretched, quantiser, 1.25f, usedPalette));
    }
    PlaneSet converted(stretched.width, stretched.height);
    ConvertToYCbCr420(converted.Y(), converted.Cb(), converted.Cr(), stretched.pixels.data(), stretched.width,
                      stretched.height, 1.25f);

    std::vector<std::uint64_t> budgets = {1, plain.front().size() * 2};
    for (const std::size_t at : {std::size_t(0), std::size_t(3), std::size_t(9), std::size_t(17), std::size_t(30)}) {
        budgets.insert(budgets.end(), {plain[at].size() - 1, plain[at].size(), plain[at].size() + 1});
    }
    for (const std::uint64_t budget : budgets) {
        std::optional<int> finest;
        for (int quantiser = kMaxQuantiser; quantiser >= kMinQuantiser; quantiser -= 2) {
            if (plain[std::size_t((quantiser - 2) / 2)].size() <= budget) finest = quantiser;
        }
        for (const int threads : {1, 3, 8}) {
            const std::string where = "budget " + std::to_string(budget) + " on " + std::to_string(threads);
            std::optional<KeptPlanes> planes;
            const BudgetResult searched = Search(c.picture, budget, threads, usedPalette, planes);
            // Y, Cb and Cr follow one another in both.
            const std::span<const std::uint8_t> kept(planes->Y().data(), converted.Bytes().size());
            EXPECT_TRUE(std::equal(kept.begin(), kept.end(), converted.Bytes().begin())) << where;
            if (!finest) {
                ASSERT_EQ(searched.status, Status::TooLarge) << where;
                EXPECT_EQ(searched.coarsestBytes, plain.back().size()) << where;
                EXPECT_TRUE(searched.stream.empty()) << where;
                continue;
            }
            ASSERT_EQ(searched.status, Status::Ok) << where;
            EXPECT_EQ(searched.quantiser, *finest) << where;
            EXPECT_TRUE(searched.stream == plain[std::size_t((*finest - 2) / 2)]) << where;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, BudgetSearch,
    ::testing::Values(BudgetSearchCase{"NoiseOfOddSides", testing::Noise(75, 41, 5), false},
                      BudgetSearchCase{"SceneOfOneMacroblockRow", testing::Scene(333, 9), true},
                      BudgetSearchCase{"SceneWithAPalette", testing::Scene(200, 130), true},
                      BudgetSearchCase{"WholeMacroblocks", testing::Noise(96, 64, 8), false}),
    testing::NamedBy(&BudgetSearchCase::name));

// A picture that cannot be read to its end fails the search, and a
// cancelled one is abandoned, whether or not a thread is at hand.
TEST(BudgetSearch, StopsAtASourceThatFailsAndAtCancellation) {
    class FailingRows final : public BandSource {
    public:
        const std::uint8_t* Band(int band, std::uint8_t* scratch) override {
            if (band == 2) return nullptr;
            std::fill_n(scratch, 16 * 3 * 64, std::uint8_t(band * 40));
            return scratch;
        }
    };
    for (const int threads : {1, 4}) {
        FailingRows failing;
        KeptPlanes planes(64, 64);
        EXPECT_EQ(EncodeWithinBudget(failing, planes, {.maxBytes = 100000, .divisor = 1.0f, .palette = nullptr,
                                                       .threads = threads})
                      .status,
                  Status::SourceFailed)
            << threads;
        const std::atomic<bool> cancel{true};
        std::optional<KeptPlanes> kept;
        EXPECT_EQ(Search(testing::Noise(64, 64, 1), 100000, threads, nullptr, kept, &cancel).status, Status::Cancelled)
            << threads;
    }
}

}  // namespace
}  // namespace ruvelo
