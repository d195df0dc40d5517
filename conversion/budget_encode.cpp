#include "conversion/budget_encode.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <memory>
#include <optional>

#include "encoder/bit_writer.h"
#include "encoder/quantiser.h"
#include "encoder/slice_pipeline.h"
#include "encoder/stream_writer.h"
#include "conversion/kept_planes.h"
#include "conversion/quantiser_search.h"
#include "workers/machine_threads.h"
#include "workers/worker_group.h"

namespace ruvelo {
namespace {

using Status = XqiWriteResult::Status;

// The first round is coded while the picture is read, which a 12-megapixel
// JPEG's decoder paces: up to seven candidates leave runs of three
// quantisers open. The later rounds code from the planes: four at once try
// those three and the neighbour below them, so the search ends after two
// rounds.
constexpr int kMostFirst = 7;
constexpr int kMostLater = 4;
static_assert(kMostFirst <= int(kMostSliceTargets) && kMostLater <= int(kMostSliceTargets));
// Threads coding the first round beside the one reading: seven candidates
// of a row take about twice as long as the decoder takes to read it, and
// more threads only crowd the decoder's and the scaler's.
constexpr int kCodersWhileReading = 4;

// What surrounds the slices: the header (with the palette) and the end code.
class StreamFrame {
public:
    StreamFrame(int width, int height, const Palette* palette) {
        Collect headerSink(header_);
        BitWriter header(headerSink);
        WriteStreamHeader(header, width, height, palette);
        FlushOutput(header);
        Collect endSink(end_);
        BitWriter end(endSink);
        WriteStreamEnd(end);
        FlushOutput(end);
    }

    const std::vector<std::uint8_t>& Header() const { return header_; }
    const std::vector<std::uint8_t>& End() const { return end_; }
    std::uint64_t Bytes() const { return header_.size() + end_.size(); }

private:
    struct Collect final : ByteSink {
        explicit Collect(std::vector<std::uint8_t>& into) : bytes(&into) {}
        bool Write(const std::uint8_t* data, std::size_t count) override {
            bytes->insert(bytes->end(), data, data + count);
            return true;
        }
        std::vector<std::uint8_t>* bytes;
    };

    std::vector<std::uint8_t> header_;
    std::vector<std::uint8_t> end_;
};

struct Candidate {
    Candidate(int width, int quantiserValue, float divisor, int rows)
        : quantiser(quantiserValue), settings(width, divisor, quantiserValue), rowBytes(std::size_t(rows)) {}

    int quantiser;
    SliceSettings settings;
    std::vector<std::uint32_t> rowBytes;     // each slice's size, once coded
    std::atomic<std::uint64_t> sliceBytes{0};  // of the slices coded so far
    std::atomic<bool> tooLarge{false};       // the slices coded so far already pass the budget
};

// The rows of a pass handed out one at a time to the threads that share it.
struct Pass {
    explicit Pass(const std::atomic<bool>* cancelFlag) : cancel(cancelFlag) {}

    // The next row to code, or none once every row is taken or the pass is abandoned.
    std::optional<int> Take(KeptPlanes& kept) {
        const int row = next.fetch_add(1);
        if (row >= kept.Rows()) return std::nullopt;
        if (!kept.WaitForRow(row)) return std::nullopt;
        if (cancel != nullptr && cancel->load()) {
            cancelled = true;
            return std::nullopt;
        }
        return row;
    }

    const std::atomic<bool>* cancel;
    std::atomic<int> next{0};
    std::atomic<bool> cancelled{false};
};

// Threads for a pass over the planes coding `candidates` at once: no more
// than the encoder would give that much work, nor than there are rows.
int PassThreads(int threads, const KeptPlanes& kept, int candidates) {
    return std::clamp(std::min(threads, SliceThreads(0, kept.Width(), kept.Rows()) * candidates), 1, kept.Rows());
}

// Measures every candidate's slices on `threads` threads; when `source` is
// not null, the calling thread first reads the picture from it. A
// candidate whose slices pass `sliceBudget` is dropped, but for quantiser
// 62, whose size is wanted whole. False when the source failed.
bool MeasureRound(KeptPlanes& kept, BandSource* source, float divisor,
                  std::vector<std::unique_ptr<Candidate>>& round, std::uint64_t sliceBudget, int threads, Pass& pass) {
    std::vector<std::vector<std::uint8_t>> scratch(std::size_t(threads) * round.size(),
                                                   std::vector<std::uint8_t>(kMostMacroblockBytes));
    std::atomic<bool> sourceFailed{false};
    FanOut(threads, [&](int part) {
        if (part == 0 && source != nullptr && !kept.Read(*source, divisor)) sourceFailed = true;
        // Nothing is allocated here: a thread's first allocation would take memory of its own.
        std::array<SliceTarget, kMostSliceTargets> targets;
        std::array<Candidate*, kMostSliceTargets> coded;
        while (const std::optional<int> row = pass.Take(kept)) {
            std::size_t count = 0;
            for (std::size_t c = 0; c < round.size(); ++c) {
                Candidate& candidate = *round[c];
                if (candidate.tooLarge.load(std::memory_order_relaxed)) continue;
                targets[count] = {&candidate.settings, scratch[std::size_t(part) * round.size() + c].data(), true, nullptr};
                coded[count++] = &candidate;
            }
            if (count == 0) continue;
            CodeSlice(kept.Row(*row), *row, {targets.data(), count});
            for (std::size_t t = 0; t < count; ++t) {
                Candidate& candidate = *coded[t];
                candidate.rowBytes[std::size_t(*row)] = std::uint32_t(targets[t].bytes);
                const std::uint64_t sum = candidate.sliceBytes.fetch_add(targets[t].bytes) + targets[t].bytes;
                if (sum > sliceBudget && candidate.quantiser != kMaxQuantiser) candidate.tooLarge = true;
            }
        }
    });
    return !sourceFailed;
}

// The whole stream of `chosen`, whose slice sizes are known: each slice is
// copied into its place as it is coded, on `threads` threads.
std::vector<std::uint8_t> CodeStream(KeptPlanes& kept, const Candidate& chosen, const StreamFrame& frame,
                                     int threads, Pass& pass) {
    std::vector<std::size_t> offsets(chosen.rowBytes.size());
    std::size_t at = frame.Header().size();
    for (std::size_t row = 0; row < offsets.size(); ++row) {
        offsets[row] = at;
        at += chosen.rowBytes[row];
    }
    std::vector<std::uint8_t> stream(at + frame.End().size());
    std::copy(frame.Header().begin(), frame.Header().end(), stream.begin());
    std::copy(frame.End().begin(), frame.End().end(), stream.begin() + std::ptrdiff_t(at));
    std::vector<std::vector<std::uint8_t>> scratch(static_cast<std::size_t>(threads),
                                                   std::vector<std::uint8_t>(kMostMacroblockBytes));
    FanOut(threads, [&](int part) {
        while (const std::optional<int> row = pass.Take(kept)) {
            SliceTarget target{&chosen.settings, scratch[std::size_t(part)].data(), true,
                               stream.data() + offsets[std::size_t(*row)]};
            CodeSlice(kept.Row(*row), *row, {&target, 1});
            // The same code measured it: it fills its place exactly.
            assert(target.bytes == chosen.rowBytes[std::size_t(*row)]);
        }
    });
    return stream;
}

BudgetResult Failed(Status status) {
    BudgetResult result;
    result.status = status;
    return result;
}

}  // namespace

int BudgetReadingThreads(int threads) { return std::clamp(threads > 0 ? threads : MachineThreads(), 1, 2); }

BudgetResult EncodeWithinBudget(BandSource& source, KeptPlanes& kept, const BudgetSettings& settings) {
    const int width = kept.Width();
    if (!IsEncodableSize(width, kept.Height())) return Failed(Status::UnsupportedSize);
    const int rows = kept.Rows();
    const int threads = std::max(1, settings.threads);
    const StreamFrame frame(width, kept.Height(), settings.palette);
    const std::uint64_t sliceBudget = settings.maxBytes >= frame.Bytes() ? settings.maxBytes - frame.Bytes() : 0;

    QuantiserSearch search;
    BudgetResult result;
    std::unique_ptr<Candidate> finest;
    BandSource* unread = &source;
    for (std::vector<int> quantisers = search.NextRound(std::clamp(threads / 2, 1, kMostFirst)); !quantisers.empty();
         quantisers = search.NextRound(std::clamp(threads, 1, kMostLater))) {
        std::vector<std::unique_ptr<Candidate>> round;
        for (const int quantiser : quantisers) {
            round.push_back(std::make_unique<Candidate>(width, quantiser, settings.divisor, rows));
        }
        Pass pass(settings.cancel);
        int passThreads = PassThreads(threads, kept, int(round.size()));
        if (unread != nullptr) passThreads = std::min(passThreads, 1 + kCodersWhileReading);
        const bool read = MeasureRound(kept, unread, settings.divisor, round, sliceBudget, passThreads, pass);
        unread = nullptr;
        // A cancellation outranks the source failure it may have caused.
        if (pass.cancelled || (settings.cancel != nullptr && settings.cancel->load())) return Failed(Status::Cancelled);
        if (!read) return Failed(Status::SourceFailed);
        result.encodes += int(round.size());
        for (std::unique_ptr<Candidate>& candidate : round) {
            const bool fits = !candidate->tooLarge && candidate->sliceBytes <= sliceBudget &&
                              frame.Bytes() <= settings.maxBytes;
            search.Record(candidate->quantiser, fits);
            if (candidate->quantiser == kMaxQuantiser) result.coarsestBytes = frame.Bytes() + candidate->sliceBytes;
            if (fits && (!finest || candidate->quantiser < finest->quantiser)) finest = std::move(candidate);
        }
    }
    if (!finest) {
        result.status = Status::TooLarge;
        return result;
    }
    Pass pass(settings.cancel);
    std::vector<std::uint8_t> stream = CodeStream(kept, *finest, frame, PassThreads(threads, kept, 1), pass);
    if (pass.cancelled) return Failed(Status::Cancelled);
    result.quantiser = finest->quantiser;
    result.stream = std::move(stream);
    return result;
}

}  // namespace ruvelo
