#include "conversion/quantiser_search.h"

#include <algorithm>
#include <cassert>

namespace ruvelo {
namespace {

constexpr int QuantiserAt(int index) { return 2 + 2 * index; }

}  // namespace

std::vector<int> QuantiserSearch::NextRound(int candidates) const {
    candidates = std::max(1, candidates);
    // [low, high) are untried: high is the finest known to fit (kCount: none
    // yet), low - 1 the coarsest below it known not to.
    int high = 0;
    while (high < kCount && fits_[std::size_t(high)] != true) ++high;
    int low = high;
    while (low > 0 && !fits_[std::size_t(low - 1)].has_value()) --low;

    std::vector<int> round;
    const int open = high - low;
    if (open > candidates) {
        for (int k = 1; k <= candidates; ++k) round.push_back(QuantiserAt(low + k * (open + 1) / (candidates + 1) - 1));
        return round;
    }
    for (int index = low; index < high; ++index) round.push_back(QuantiserAt(index));
    // The answer is one of low..high (high = kCount: none fits), and only
    // low has an untried step below the one that failed, low - 2: tried in
    // this round while a slot is free, else once the bracket has closed.
    const int below = low - 2;
    if (below >= 0 && !fits_[std::size_t(below)].has_value() && int(round.size()) < candidates) {
        round.insert(round.begin(), QuantiserAt(below));
    }
    return round;
}

void QuantiserSearch::Record(int quantiser, bool fits) {
    assert(quantiser >= 2 && quantiser <= 62 && quantiser % 2 == 0);
    fits_[std::size_t((quantiser - 2) / 2)] = fits;
}

std::optional<int> QuantiserSearch::Finest() const {
    for (int index = 0; index < kCount; ++index) {
        if (fits_[std::size_t(index)] == true) return QuantiserAt(index);
    }
    return std::nullopt;
}

}  // namespace ruvelo
