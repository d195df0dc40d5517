// Quantiser search: which even quantisers to encode, round by round, to find the finest whose stream fits a budget.
#pragma once

#include <array>
#include <optional>
#include <vector>

namespace ruvelo {

// Sizes fall as the quantiser rises, nearly always. A vanishing level-1
// coefficient can lengthen the code after it by a bit or two, so a coarser
// quantiser may in principle give a slightly larger stream; none did in
// about 1,100 photos, crops and scalings at every even quantiser. So the
// search bisects, and then also tries the even quantiser below the one it
// found too large: a reversal there is the only kind worth an encode.
class QuantiserSearch {
public:
    // The even quantisers to encode next, at most `candidates` (at least 1),
    // finest first; empty once the search is over. A round of n splits the
    // quantisers still open into n + 1 runs.
    std::vector<int> NextRound(int candidates) const;

    // The outcome of one encode.
    void Record(int quantiser, bool fits);

    // The finest quantiser seen to fit; none when even 62 does not.
    std::optional<int> Finest() const;

private:
    static constexpr int kCount = 31;  // 2, 4, ..., 62
    std::array<std::optional<bool>, kCount> fits_{};  // by (quantiser - 2) / 2
};

}  // namespace ruvelo
