#include "conversion/budget_encode.h"

#include <algorithm>
#include <limits>
#include <new>
#include <optional>

#include "encoder/encode_picture.h"
#include "encoder/quantiser.h"
#include "encoder/slice_pipeline.h"
#include "conversion/quantiser_search.h"
#include "workers/worker_group.h"

namespace ruvelo {
namespace {

using Status = BudgetResult::Status;

// The first round is encoded while the picture is decoded, which a
// 12-megapixel JPEG's decoder paces at about the speed of one encode on
// one or two threads: up to seven candidates on two threads each cost
// little more than one, and leave runs of three quantisers open. The later
// rounds encode from memory, where one encode gains little beyond four or
// five threads: four at once try those three and the neighbour below them,
// so the search ends after two rounds.
constexpr int kMostFirst = 7;
constexpr int kMostLater = 4;

// Keeps a stream in memory until it would pass `limit` bytes or the cancel flag is set.
class BoundedSink final : public ByteSink {
public:
    BoundedSink(std::uint64_t limit, const std::atomic<bool>* cancel) : limit_(limit), cancel_(cancel) {}

    bool Write(const std::uint8_t* bytes, std::size_t count) override {
        if (cancel_ != nullptr && cancel_->load()) {
            cancelled_ = true;
        } else if (bytes_.size() + count > limit_) {
            tooLarge_ = true;
        } else {
            try {
                bytes_.insert(bytes_.end(), bytes, bytes + count);
                return true;
            } catch (const std::bad_alloc&) {
                outOfMemory_ = true;
            }
        }
        std::vector<std::uint8_t>().swap(bytes_);
        return false;
    }

    std::vector<std::uint8_t>& Bytes() { return bytes_; }
    bool TooLarge() const { return tooLarge_; }
    bool Cancelled() const { return cancelled_; }
    bool OutOfMemory() const { return outOfMemory_; }

private:
    std::uint64_t limit_;
    const std::atomic<bool>* cancel_;
    std::vector<std::uint8_t> bytes_;
    bool tooLarge_ = false;
    bool cancelled_ = false;
    bool outOfMemory_ = false;
};

struct Candidate {
    int quantiser = 0;
    Status status = Status::Ok;  // Ok: encoded, fitting or not
    bool fits = false;
    std::vector<std::uint8_t> stream;  // when it fits, or at quantiser 62
};

BudgetResult Failed(Status status) {
    BudgetResult result;
    result.status = status;
    return result;
}

Status FromEncodeStatus(EncodeStatus status) {
    switch (status) {
    case EncodeStatus::UnsupportedSize: return Status::UnsupportedSize;
    case EncodeStatus::SourceFailed: return Status::SourceFailed;
    default: return Status::OutOfMemory;
    }
}

// The coarsest quantiser is encoded whole even past the budget: its size is
// what the user is told when nothing fits.
void Encode(KeptBands& picture, const BudgetSettings& settings, int threads, Candidate& candidate) try {
    const bool coarsest = candidate.quantiser == kMaxQuantiser;
    BoundedSink sink(coarsest ? std::numeric_limits<std::uint64_t>::max() : settings.maxBytes, settings.cancel);
    BlockCoder coder(sink);
    const EncoderInput& kept = picture.Kept();
    const EncodeStatus encoded = EncodePictureBands(coder, kept.width, kept.height, picture, settings.divisor,
                                                    settings.palette, candidate.quantiser, threads);
    const bool flushed = encoded == EncodeStatus::Ok && FlushOutput(coder.bits);
    if (sink.Cancelled()) {
        candidate.status = Status::Cancelled;
    } else if (sink.OutOfMemory()) {
        candidate.status = Status::OutOfMemory;
    } else if (encoded == EncodeStatus::Ok || sink.TooLarge()) {
        candidate.fits = flushed && sink.Bytes().size() <= settings.maxBytes;
        if (candidate.fits || coarsest) candidate.stream = std::move(sink.Bytes());
    } else {
        candidate.status = FromEncodeStatus(encoded);
    }
} catch (const std::bad_alloc&) {
    candidate.status = Status::OutOfMemory;
}

// One candidate on each thread (see FanOut).
void EncodeRound(KeptBands& picture, const BudgetSettings& settings, int threads, std::vector<Candidate>& round) {
    FanOut(int(round.size()), [&](int i) { Encode(picture, settings, threads, round[std::size_t(i)]); });
}

}  // namespace

BudgetResult EncodeWithinBudget(KeptBands& picture, const BudgetSettings& settings) {
    const EncoderInput& kept = picture.Kept();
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
            if (candidate.status != Status::Ok) return Failed(candidate.status);
            search.Record(candidate.quantiser, candidate.fits);
            if (candidate.fits && (!finest || candidate.quantiser < finest->quantiser)) {
                finest = std::move(candidate);
            } else if (candidate.quantiser == kMaxQuantiser) {
                result.coarsestBytes = candidate.stream.size();
            }
        }
    }
    if (!finest) {
        result.status = Status::DoesNotFit;
        return result;
    }
    result.quantiser = finest->quantiser;
    result.stream = std::move(finest->stream);
    return result;
}

}  // namespace ruvelo
