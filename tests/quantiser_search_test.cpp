#include "conversion/quantiser_search.h"
#include "tests/test_names.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>

namespace ruvelo {
namespace {


// Stream sizes at quantisers 2, 4, ..., 62.
using Sizes = std::array<std::uint64_t, 31>;

std::uint64_t SizeAt(const Sizes& sizes, int quantiser) { return sizes[std::size_t((quantiser - 2) / 2)]; }

// Falling about as a photo's do: roughly as 1 / q^0.8, never level.
Sizes PhotoLike() {
    Sizes sizes{};
    for (int i = 0; i < 31; ++i) sizes[std::size_t(i)] = std::uint64_t(400000.0 / std::pow(2.0 + 2 * i, 0.8)) + 31 - i;
    return sizes;
}

struct Searched {
    std::optional<int> finest;
    int rounds = 0;
    int encodes = 0;
};

// Runs the search as the budget encoder does: `first` candidates in the
// first round, `later` in the others. Fails the test if a round is too
// large or a quantiser is asked for twice.
Searched Search(const Sizes& sizes, std::uint64_t budget, int first, int later) {
    QuantiserSearch search;
    Searched result;
    std::set<int> tried;
    for (std::vector<int> round = search.NextRound(first); !round.empty(); round = search.NextRound(later)) {
        EXPECT_LE(int(round.size()), result.rounds == 0 ? first : later);
        for (int quantiser : round) {
            EXPECT_TRUE(quantiser >= 2 && quantiser <= 62 && quantiser % 2 == 0) << quantiser;
            EXPECT_TRUE(tried.insert(quantiser).second) << "quantiser " << quantiser << " encoded twice";
            search.Record(quantiser, SizeAt(sizes, quantiser) <= budget);
        }
        ++result.rounds;
        result.encodes += int(round.size());
        if (result.rounds > 31) break;
    }
    result.finest = search.Finest();
    return result;
}

std::optional<int> FinestByHand(const Sizes& sizes, std::uint64_t budget) {
    for (int quantiser = 2; quantiser <= 62; quantiser += 2) {
        if (SizeAt(sizes, quantiser) <= budget) return quantiser;
    }
    return std::nullopt;
}

struct RoundCase {
    const char* name;
    int first;
    int later;
    int mostRounds;  // for sizes that only fall
    int mostEncodes;
};

void PrintTo(const RoundCase& c, std::ostream* out) { *out << c.name; }

class QuantiserSearchRounds : public ::testing::TestWithParam<RoundCase> {};

// Every budget at, just below and just above each size, and beyond both ends.
TEST_P(QuantiserSearchRounds, FindsTheFinestFitForEveryBudget) {
    const RoundCase& c = GetParam();
    const Sizes sizes = PhotoLike();
    std::vector<std::uint64_t> budgets = {1, SizeAt(sizes, 62) - 1, SizeAt(sizes, 2) * 10};
    for (const std::uint64_t size : sizes) budgets.insert(budgets.end(), {size - 1, size, size + 1});
    for (const std::uint64_t budget : budgets) {
        const Searched searched = Search(sizes, budget, c.first, c.later);
        EXPECT_EQ(searched.finest, FinestByHand(sizes, budget)) << "budget " << budget;
        EXPECT_LE(searched.rounds, c.mostRounds) << "budget " << budget;
        EXPECT_LE(searched.encodes, c.mostEncodes) << "budget " << budget;
    }
}

// A stream one step finer than the one found too large is smaller again:
// the search must try it and take it, wherever the bracket closes.
TEST_P(QuantiserSearchRounds, TakesAFinerQuantiserBelowTheOneTooLarge) {
    const RoundCase& c = GetParam();
    for (int chosen = 2; chosen <= 58; chosen += 2) {
        Sizes sizes = PhotoLike();
        const std::uint64_t budget = SizeAt(sizes, chosen + 4) + 1;
        // chosen + 2 is just too large, chosen is a reversal that fits.
        sizes[std::size_t((chosen - 2) / 2)] = budget;
        for (int q = 2; q < chosen; q += 2) ASSERT_GT(SizeAt(sizes, q), budget);
        ASSERT_GT(SizeAt(sizes, chosen + 2), budget);
        EXPECT_EQ(Search(sizes, budget, c.first, c.later).finest, chosen) << "reversal at " << chosen;
    }
}

INSTANTIATE_TEST_SUITE_P(Candidates, QuantiserSearchRounds,
                         ::testing::Values(RoundCase{"OneAtATime", 1, 1, 6, 6}, RoundCase{"TwoAtATime", 1, 2, 5, 8},
                                           RoundCase{"SevenThenFour", 7, 4, 2, 11},
                                           RoundCase{"ThreeAtATime", 3, 3, 3, 8}),
                         testing::NamedBy(&RoundCase::name));

TEST(QuantiserSearch, NothingFitsOnlyAfterQuantiser62WasTried) {
    const Sizes sizes = PhotoLike();
    QuantiserSearch search;
    bool tried62 = false;
    for (std::vector<int> round = search.NextRound(3); !round.empty(); round = search.NextRound(3)) {
        for (int quantiser : round) {
            tried62 = tried62 || quantiser == 62;
            search.Record(quantiser, false);
        }
    }
    EXPECT_TRUE(tried62);
    EXPECT_EQ(search.Finest(), std::nullopt);
    EXPECT_EQ(Search(sizes, SizeAt(sizes, 62) - 1, 7, 4).finest, std::nullopt);
}

}  // namespace
}  // namespace ruvelo
