#include "conversion/budget_encode.h"

#include <algorithm>
#include <optional>

#include "encoder/quantiser.h"
#include "encoder/slice_pipeline.h"
#include "conversion/quantiser_search.h"
#include "workers/worker_group.h"

namespace ruvelo {
namespace {

using Status = XqiWriteResult::Status;

// The first round is encoded while the picture is decoded, which a
// 12-megapixel JPEG's decoder paces at about the speed of one encode on
// one or two threads: up to seven candidates on two threads each cost
// little more than one, and leave runs of three quantisers open. The later
// rounds encode from memory, where one encode gains little beyond four or
// five threads: four at once try those three and the neighbour below them,
// so the search ends after two rounds.
constexpr int kMostFirst = 7;
constexpr int kMostLater = 4;

struct Candidate {
    int quantiser = 0;
    Status status = Status::Ok;  // Ok: it fits; TooLarge: it does not; else the encode failed
    std::vector<std::uint8_t> stream;  // when it fits, or at quantiser 62
};

BudgetResult Failed(Status status) {
    BudgetResult result;
    result.status = status;
    return result;
}

// The coarsest quantiser is encoded whole even past the budget: its size is
// what the user is told when nothing fits.
void Encode(KeptBands& picture, const BudgetSettings& settings, int threads, Candidate& candidate) {
    const bool coarsest = candidate.quantiser == kMaxQuantiser;
    const BgrPixels& kept = picture.Kept();
    XqiSettings encode{.quantiser = candidate.quantiser,
                       .divisor = settings.divisor,
                       .palette = settings.palette,
                       .threads = threads,
                       .cancel = settings.cancel};
    if (!coarsest) encode.maxBytes = settings.maxBytes;
    candidate.status = EncodeXqiInMemory(kept.width, kept.height, picture, encode, candidate.stream).status;
    if (coarsest && candidate.status == Status::Ok && candidate.stream.size() > settings.maxBytes) {
        candidate.status = Status::TooLarge;
    }
}

// One candidate on each thread (see FanOut).
void EncodeRound(KeptBands& picture, const BudgetSettings& settings, int threads, std::vector<Candidate>& round) {
    FanOut(int(round.size()), [&](int i) { Encode(picture, settings, threads, round[std::size_t(i)]); });
}

}  // namespace

BudgetResult EncodeWithinBudget(KeptBands& picture, const BudgetSettings& settings) {
    const BgrPixels& kept = picture.Kept();
    if (!IsEncodableSize(kept.width, kept.height)) return Failed(Status::UnsupportedSize);
    const int rows = kept.height / 16;
    const int threads = std::max(1, settings.threads);
    // Threads for `candidates` at once, no more than the encoder would give one picture of this size.
    auto threadsEach = [&](int candidates) {
        return std::clamp(threads / candidates, 1, SliceThreads(0, kept.width, rows));
    };
    const int first = std::clamp(threads / 2, 1, kMostFirst);
    const int later = std::clamp(threads, 1, kMostLater);

    QuantiserSearch search;
    BudgetResult result;
    std::optional<Candidate> finest;
    for (std::vector<int> quantisers = search.NextRound(first); !quantisers.empty();
         quantisers = search.NextRound(later)) {
        std::vector<Candidate> round(quantisers.size());
        for (std::size_t i = 0; i < round.size(); ++i) round[i].quantiser = quantisers[i];
        EncodeRound(picture, settings, threadsEach(int(round.size())), round);
        result.encodes += int(round.size());
        // A cancellation outranks the failures it may have caused in the other candidates.
        for (const Candidate& candidate : round) {
            if (candidate.status == Status::Cancelled) return Failed(Status::Cancelled);
        }
        for (Candidate& candidate : round) {
            const bool fits = candidate.status == Status::Ok;
            if (!fits && candidate.status != Status::TooLarge) return Failed(candidate.status);
            search.Record(candidate.quantiser, fits);
            if (fits && (!finest || candidate.quantiser < finest->quantiser)) {
                finest = std::move(candidate);
            } else if (candidate.quantiser == kMaxQuantiser) {
                result.coarsestBytes = candidate.stream.size();
            }
        }
    }
    if (!finest) {
        result.status = Status::TooLarge;
        return result;
    }
    result.quantiser = finest->quantiser;
    result.stream = std::move(finest->stream);
    return result;
}

}  // namespace ruvelo
