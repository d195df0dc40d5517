#include "encoder/slice_pipeline.h"

#include <algorithm>
#include <thread>

#include "workers/machine_threads.h"
#include "workers/sync.h"
#include "workers/worker_group.h"

namespace ruvelo {
namespace {

// A thread for each this many pixels. Going parallel costs a fixed 100 to
// 250 us (starting threads, handing bands over), and one thread encodes
// about 2.2 ns a pixel, so below 2^18 pixels (512 x 512) more threads are
// no faster: encoder_bench's BM_EncodeSmallPicture measured, one thread
// against two and four, 318 / 386 / 332 us at 384 x 384, 568 / 535 / 463
// at 512 x 512 and 1276 / 1014 / 674 at 768 x 768. Above it, a thread per
// 2^18 pixels leaves the other cores to the other pictures of a batch.
constexpr long long kPixelsPerThread = 1 << 18;

// The bands in the slots take at most about this much memory: a band of a
// 65520-pixel-wide picture is 3 MiB, and two per thread on every core
// would make the memory grow with the width far beyond the picture's need.
// With 16 MiB a 16000 x 2800 BMP took 26 MiB at its peak and a 65520 x 2800
// one 28 MiB; with 10, 13 and 3 slots, they stay within 24 MiB.
constexpr std::size_t kSlotBandBytes = 10 << 20;

}  // namespace

int SliceThreads(int threads, int width, int rows) {
    if (threads <= 0) {
        const long long bySize = std::max(1LL, static_cast<long long>(width) * rows * 16 / kPixelsPerThread);
        threads = static_cast<int>(std::min<long long>(MachineThreads(), bySize));
    }
    return std::clamp(threads, 1, std::max(rows, 1));
}

SlicePipeline::SlicePipeline(const SliceSettings& settings, int rows, int threads)
    : settings_(settings), rows_(rows) {
    const std::size_t bandBytes = 16 * 3 * std::size_t(settings.width);
    const int mostSlots = int(std::max<std::size_t>(2, kSlotBandBytes / bandBytes));
    int workers = SliceThreads(threads, settings.width, rows);
    // Two slots per thread let a thread start on its next slice while
    // earlier ones still wait for their turn to be written.
    const int slots = workers == 1 ? 1 : std::min({rows, 2 * workers, mostSlots});
    workers = std::min(workers, slots);
    const std::size_t sliceBytes = SliceBufferBytes(settings.width / 16);
    encoders_.reserve(std::size_t(workers));
    for (int i = 0; i < workers; ++i) encoders_.emplace_back(settings.width);
    slots_.resize(std::size_t(slots));
    for (Slot& slot : slots_) {
        slot.scratch.reset(new std::uint8_t[bandBytes]);
        slot.slice.reset(new std::uint8_t[sliceBytes]);
    }
}

SlicePipeline::Result SlicePipeline::RunOnThisThread(BandSource& source, const Deliver& deliver) {
    Slot& slot = slots_[0];
    for (int row = 0; row < rows_; ++row) {
        const std::uint8_t* band = source.Band(row, slot.scratch.get());
        if (band == nullptr) return Result::SourceFailed;
        const std::size_t size = encoders_[0].Encode(settings_, band, row, slot.slice.get());
        if (!deliver(slot.slice.get(), size)) return Result::DeliveryRefused;
    }
    return Result::Delivered;
}

struct SlicePipeline::Shared {
    explicit Shared(int rows) : coded(std::size_t(rows), 0) {}

    Mutex mutex;
    // Separate signals, so a band read wakes one worker and a slice coded
    // wakes only the calling thread.
    ConditionVariable bandRead;
    ConditionVariable sliceCoded;
    int read = 0;        // bands in their slots
    int nextToCode = 0;  // taken by a worker
    bool stop = false;
    std::vector<char> coded;  // by row, once its slice is in its slot
    int delivered = 0;        // slices handed to `deliver`; the calling thread's alone
    WorkerGroup workers;      // last: joined before the rest goes
};

// A worker: codes each band once it is read, in the order they were read.
void SlicePipeline::CodeSlices(Shared& shared, SliceEncoder& encoder) {
    for (;;) {
        int row;
        {
            std::unique_lock lock(shared.mutex);
            shared.bandRead.wait(lock, [&] { return shared.stop || shared.nextToCode < shared.read || shared.nextToCode == rows_; });
            if (shared.stop || shared.nextToCode == rows_) return;
            row = shared.nextToCode++;
        }
        Slot& slot = SlotOf(row);
        const std::size_t size = encoder.Encode(settings_, slot.band, row, slot.slice.get());
        {
            std::lock_guard lock(shared.mutex);
            slot.sliceBytes = size;
            shared.coded[std::size_t(row)] = 1;
        }
        shared.sliceCoded.notify_one();
    }
}

// One more worker with an encoder of its own; false when there is no more
// encoder or no thread to be had, and the others take its share.
bool SlicePipeline::StartWorker(Shared& shared) {
    const int next = shared.workers.Started();
    if (next == int(encoders_.size())) return false;
    SliceEncoder& encoder = encoders_[std::size_t(next)];
    return shared.workers.Start([this, &shared, &encoder] { CodeSlices(shared, encoder); });
}

// Band `row` from the source into its slot, for the workers; false when the source cannot give it.
bool SlicePipeline::ReadBand(Shared& shared, BandSource& source, int row) {
    Slot& slot = SlotOf(row);
    const std::uint8_t* band = source.Band(row, slot.scratch.get());
    if (band == nullptr) return false;
    {
        std::lock_guard lock(shared.mutex);
        slot.band = band;
        shared.read = row + 1;
    }
    shared.bandRead.notify_one();
    return true;
}

// Delivers every slice before `end`, waiting for each to be coded, or only
// those already coded when `wait` is false. False when `deliver` refuses one.
bool SlicePipeline::DeliverUpTo(Shared& shared, const Deliver& deliver, int end, bool wait) {
    while (shared.delivered < end) {
        Slot& slot = SlotOf(shared.delivered);
        {
            std::unique_lock lock(shared.mutex);
            if (wait) {
                shared.sliceCoded.wait(lock, [&] { return shared.coded[std::size_t(shared.delivered)] != 0; });
            } else if (!shared.coded[std::size_t(shared.delivered)]) {
                return true;
            }
        }
        if (!deliver(slot.slice.get(), slot.sliceBytes)) return false;
        ++shared.delivered;
    }
    return true;
}

void SlicePipeline::StopWorkers(Shared& shared) {
    {
        std::lock_guard lock(shared.mutex);
        shared.stop = true;
    }
    shared.bandRead.notify_all();
    shared.workers.Join();
}

// The calling thread reads band after band into the slots; the workers code
// each band once it is read; the calling thread delivers the slices in row
// order, and a slot is read into again only once its slice is delivered.
// Workers are started as the bands outrun them, so a source that reads no
// faster than two threads code (a JPEG being decoded) is not met by a dozen
// threads contending for the memory it decodes into.
SlicePipeline::Result SlicePipeline::Run(BandSource& source, const Deliver& deliver) {
    if (encoders_.size() == 1 || slots_.size() == 1) return RunOnThisThread(source, deliver);
    Shared shared(rows_);
    if (!StartWorker(shared)) return RunOnThisThread(source, deliver);

    const int slots = int(slots_.size());
    bool canStart = true;
    Result result = Result::Delivered;
    try {
        for (int row = 0; row < rows_; ++row) {
            if (!DeliverUpTo(shared, deliver, row - slots + 1, true)) {
                result = Result::DeliveryRefused;
                break;
            }
            if (!ReadBand(shared, source, row)) {
                result = Result::SourceFailed;
                break;
            }
            int waiting;
            {
                std::lock_guard lock(shared.mutex);
                waiting = shared.read - shared.nextToCode;
            }
            if (canStart && waiting > shared.workers.Started()) canStart = StartWorker(shared);
            if (!DeliverUpTo(shared, deliver, row, false)) {
                result = Result::DeliveryRefused;
                break;
            }
        }
        if (result == Result::Delivered && !DeliverUpTo(shared, deliver, rows_, true)) result = Result::DeliveryRefused;
    } catch (...) {
        StopWorkers(shared);
        throw;
    }
    StopWorkers(shared);
    return result;
}

}  // namespace ruvelo
