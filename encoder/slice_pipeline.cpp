#include "encoder/slice_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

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
constexpr std::size_t kSlotBandBytes = 16 << 20;

}  // namespace

int SliceThreads(int threads, int width, int rows) {
    if (threads <= 0) {
        const long long bySize = std::max(1LL, static_cast<long long>(width) * rows * 16 / kPixelsPerThread);
        threads = static_cast<int>(std::min<long long>(std::max(1u, std::thread::hardware_concurrency()), bySize));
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
    const std::size_t sliceBytes = MaxSliceBytes(settings.width / 16);
    encoders_.reserve(std::size_t(workers));
    for (int i = 0; i < workers; ++i) encoders_.emplace_back(settings.width);
    slots_.resize(std::size_t(slots));
    for (Slot& slot : slots_) {
        slot.scratch.reset(new std::uint8_t[bandBytes]);
        slot.slice.reset(new std::uint8_t[sliceBytes]);
    }
}

SlicePipeline::Result SlicePipeline::RunOnThisThread(
    BandSource& source, const std::function<bool(const std::uint8_t*, std::size_t)>& deliver) {
    Slot& slot = slots_[0];
    for (int row = 0; row < rows_; ++row) {
        const std::uint8_t* band = source.Band(row, slot.scratch.get());
        if (band == nullptr) return Result::SourceFailed;
        const std::size_t size = encoders_[0].Encode(settings_, band, row, slot.slice.get());
        if (!deliver(slot.slice.get(), size)) return Result::DeliveryRefused;
    }
    return Result::Delivered;
}

// The calling thread reads band after band into the slots; the workers code
// each band once it is read; the calling thread delivers the slices in row
// order, and a slot is read into again only once its slice is delivered.
SlicePipeline::Result SlicePipeline::Run(BandSource& source,
                                         const std::function<bool(const std::uint8_t*, std::size_t)>& deliver) {
    if (encoders_.size() == 1 || slots_.size() == 1) return RunOnThisThread(source, deliver);

    std::mutex mutex;
    // Separate signals, so a band read wakes one worker and a slice coded
    // wakes only the calling thread.
    std::condition_variable bandRead;
    std::condition_variable sliceCoded;
    int read = 0;        // bands in their slots
    int nextToCode = 0;  // taken by a worker
    bool stop = false;
    std::vector<char> coded(static_cast<std::size_t>(rows_), 0);

    auto work = [&](SliceEncoder& encoder) {
        for (;;) {
            int row;
            {
                std::unique_lock lock(mutex);
                bandRead.wait(lock, [&] { return stop || nextToCode < read || nextToCode == rows_; });
                if (stop || nextToCode == rows_) return;
                row = nextToCode++;
            }
            Slot& slot = SlotOf(row);
            const std::size_t size = encoder.Encode(settings_, slot.band, row, slot.slice.get());
            {
                std::lock_guard lock(mutex);
                slot.sliceBytes = size;
                coded[std::size_t(row)] = 1;
            }
            sliceCoded.notify_one();
        }
    };

    std::vector<std::thread> threads;
    auto finish = [&] {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        bandRead.notify_all();
        for (std::thread& thread : threads) thread.join();
    };
    // Workers are started as the bands outrun them, so a source that reads
    // no faster than two threads code (a JPEG being decoded) is not met by
    // a dozen threads contending for the memory it decodes into. A thread
    // that cannot be started leaves its share to the others.
    bool canStart = true;
    auto startWorker = [&] {
        try {
            threads.emplace_back(work, std::ref(encoders_[threads.size()]));
        } catch (const std::system_error&) {
            canStart = false;
        } catch (const std::bad_alloc&) {
            canStart = false;
        }
    };
    startWorker();
    if (threads.empty()) return RunOnThisThread(source, deliver);

    int delivered = 0;
    // Delivers every slice before `end`, waiting for each to be coded, or
    // only those already coded when `wait` is false.
    auto deliverUpTo = [&](int end, bool wait) {
        while (delivered < end) {
            Slot& slot = SlotOf(delivered);
            {
                std::unique_lock lock(mutex);
                if (wait) {
                    sliceCoded.wait(lock, [&] { return coded[std::size_t(delivered)] != 0; });
                } else if (!coded[std::size_t(delivered)]) {
                    return true;
                }
            }
            if (!deliver(slot.slice.get(), slot.sliceBytes)) return false;
            ++delivered;
        }
        return true;
    };

    const int slots = int(slots_.size());
    Result result = Result::Delivered;
    try {
        for (int row = 0; row < rows_ && result == Result::Delivered; ++row) {
            if (!deliverUpTo(row - slots + 1, true)) {
                result = Result::DeliveryRefused;
                break;
            }
            Slot& slot = SlotOf(row);
            const std::uint8_t* band = source.Band(row, slot.scratch.get());
            if (band == nullptr) {
                result = Result::SourceFailed;
                break;
            }
            int waiting;
            {
                std::lock_guard lock(mutex);
                slot.band = band;
                read = row + 1;
                waiting = read - nextToCode;
            }
            bandRead.notify_one();
            if (waiting > int(threads.size()) && canStart && threads.size() < encoders_.size()) startWorker();
            if (!deliverUpTo(row, false)) result = Result::DeliveryRefused;
        }
        if (result == Result::Delivered && !deliverUpTo(rows_, true)) result = Result::DeliveryRefused;
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return result;
}

}  // namespace ruvelo
