/*
 * Codes the macroblock rows of a picture on several threads and delivers their slices in row order
 * from the calling thread. Workers take the next row number, encode without holding the lock and
 * mark the row coded; Run waits for each row in turn, delivers it and so lets the workers move on.
 * With one encoder, one slot or no thread started, the same rows are coded and delivered in a
 * plain loop.
 */
#include "slice_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace ruvelo {
namespace {

// Below this many pixels per thread, starting a thread costs more than it saves.
constexpr long long kPixelsPerThread = 1 << 18;

}  // namespace

int SliceThreads(int threads, int width, int rows) {
    if (threads <= 0) {
        // For 1920 pixels by 68 rows this is 2088960 / 262144, rounded down to 7, so at most 7
        // threads are chosen.
        const long long bySize = std::max(1LL, static_cast<long long>(width) * rows * 16 / kPixelsPerThread);
        // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
        threads = static_cast<int>(std::min<long long>(std::max(1u, std::thread::hardware_concurrency()), bySize));
    }
    // A row is the smallest unit of work, so more threads than rows would idle; the inner max
    // keeps the clamp bounds valid for 0 rows.
    return std::clamp(threads, 1, std::max(rows, 1));
}

SlicePipeline::SlicePipeline(const SliceSettings& settings, int rows, int threads)
    : settings_(settings), rows_(rows) {
    const int workers = SliceThreads(threads, settings.width, rows);
    // Two slots per thread let a thread start on its next slice while
    // earlier ones still wait for their turn to be written.
    const int slots = workers == 1 ? 1 : std::min(rows, 2 * workers);
    const std::size_t slotBytes = MaxSliceBytes(settings.width / 16);
    encoders_.reserve(std::size_t(workers));
    for (int i = 0; i < workers; ++i) encoders_.emplace_back(settings.width);
    slots_.reserve(std::size_t(slots));
    for (int i = 0; i < slots; ++i) slots_.emplace_back(new std::uint8_t[slotBytes]);
}

bool SlicePipeline::RunOnThisThread(const std::uint8_t* top, std::ptrdiff_t stride,
                                    const std::function<bool(const std::uint8_t*, std::size_t)>& deliver) {
    for (int row = 0; row < rows_; ++row) {
        const std::size_t size = encoders_[0].Encode(settings_, top, stride, row, Slot(row), lastPredictors_);
        if (!deliver(Slot(row), size)) return false;
    }
    return true;
}

bool SlicePipeline::Run(const std::uint8_t* top, std::ptrdiff_t stride,
                        const std::function<bool(const std::uint8_t*, std::size_t)>& deliver) {
    if (encoders_.size() == 1 || slots_.size() == 1) return RunOnThisThread(top, stride, deliver);

    std::mutex mutex;
    std::condition_variable changed;
    int nextToCode = 0;
    int delivered = 0;
    bool stop = false;
    std::vector<std::size_t> sizes(static_cast<std::size_t>(rows_));
    std::vector<char> coded(static_cast<std::size_t>(rows_), 0);
    const int slots = int(slots_.size());

    auto work = [&](SliceEncoder& encoder) {
        for (;;) {
            int row;
            {
                std::unique_lock lock(mutex);
                // Limits the rows in flight to the number of slots: with 4 slots and 2 rows
                // delivered, row 5 may start but row 6 must wait.
                changed.wait(lock, [&] { return stop || nextToCode == rows_ || nextToCode < delivered + slots; });
                if (stop || nextToCode == rows_) return;
                row = nextToCode++;
            }
            std::array<std::int32_t, 3> predictors;
            const std::size_t size = encoder.Encode(settings_, top, stride, row, Slot(row), predictors);
            {
                std::lock_guard lock(mutex);
                sizes[std::size_t(row)] = size;
                coded[std::size_t(row)] = 1;
                // Rows can finish out of order, so only the last row's predictors are kept, as the
                // single-threaded loop ends with them.
                if (row == rows_ - 1) lastPredictors_ = predictors;
            }
            // Workers and the delivering thread wait on the same condition, so waking just one
            // could pick a thread that cannot proceed.
            changed.notify_all();
        }
    };

    std::vector<std::thread> threads;
    // Must run before Run returns once threads exist: the workers refer to its local variables,
    // and destroying an unjoined std::thread ends the program.
    auto finish = [&] {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        changed.notify_all();
        for (std::thread& thread : threads) thread.join();
    };
    // A thread that cannot be started leaves its share to the others.
    try {
        for (SliceEncoder& encoder : encoders_) threads.emplace_back(work, std::ref(encoder));
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    if (threads.empty()) return RunOnThisThread(top, stride, deliver);

    try {
        for (int row = 0; row < rows_; ++row) {
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return coded[std::size_t(row)] != 0; });
            }
            // Delivery needs no lock: the size was stored before the coded flag was seen under the
            // mutex, and neither changes afterwards.
            if (!deliver(Slot(row), sizes[std::size_t(row)])) {
                finish();
                return false;
            }
            {
                std::lock_guard lock(mutex);
                // Advanced only after deliver returns, since this is what lets workers take
                // further rows.
                delivered = row + 1;
            }
            changed.notify_all();
        }
    } catch (...) {
        // An exception from deliver still has to stop and join the workers before it leaves this
        // scope.
        finish();
        throw;
    }
    finish();
    return true;
}

}  // namespace ruvelo
