// The worker group and FanOut: every part of a fan-out done once, on threads or, when the system gives none, by the caller.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <thread>
#include <vector>

#include "encoder/encode_picture.h"
#include "conversion/budget_encode.h"
#include "workers/machine_threads.h"
#include "workers/worker_group.h"
#include "tests/child_limits.h"
#include "tests/encode_in_memory.h"
#include "tests/no_threads.h"
#include "tests/test_pictures.h"

namespace ruvelo {
namespace {

// How often each part ran, and whether any ran on another thread than the caller.
struct FanOutRecord {
    std::vector<int> runs;
    bool elsewhere = false;
};

FanOutRecord RecordFanOut(int count) {
    FanOutRecord record;
    std::vector<std::atomic<int>> runs(std::size_t(count > 0 ? count : 0));
    std::atomic<bool> elsewhere{false};
    const std::thread::id caller = std::this_thread::get_id();
    FanOut(count, [&](int part) {
        ++runs[std::size_t(part)];
        if (std::this_thread::get_id() != caller) elsewhere = true;
    });
    for (const std::atomic<int>& run : runs) record.runs.push_back(run.load());
    record.elsewhere = elsewhere;
    return record;
}

TEST(FanOut, RunsEveryPartOnceAndReturnsWhenAllHave) {
    for (const int count : {0, 1, 2, 7, 64}) {
        const FanOutRecord record = RecordFanOut(count);
        EXPECT_EQ(record.runs, std::vector<int>(std::size_t(count), 1)) << count << " parts";
        EXPECT_EQ(record.elsewhere, count > 1) << count << " parts";
    }
}

// A run confined to some processors (taskset, a cpuset) counts only those:
// the default jobs and threads follow them, not the machine's total.
TEST(MachineThreads, CountsOnlyTheProcessorsTheProcessMayRunOn) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    const int count = CPU_COUNT(&allowed);
    EXPECT_EQ(MachineThreads(), count);
    for (const int kept : {1, 2, count}) {
        if (kept > count) continue;
        const bool holds = testing::HoldsInChild(
            [&] {
                cpu_set_t fewer;
                CPU_ZERO(&fewer);
                for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < kept; ++cpu) {
                    if (!CPU_ISSET(cpu, &allowed)) continue;
                    CPU_SET(cpu, &fewer);
                    ++taken;
                }
                if (sched_setaffinity(0, sizeof fewer, &fewer) != 0) ::_exit(2);
            },
            [&] { return MachineThreads() == kept; });
        EXPECT_TRUE(holds) << kept << " of " << count << " processors";
    }
}

// The budget search's answer for the picture, on `threads`.
BudgetResult SearchBudget(const testing::Picture& picture, int threads) {
    MemoryBands bands(testing::RowsOf(picture));
    KeptPlanes planes(picture.width, picture.height);
    return EncodeWithinBudget(bands, planes, {.maxBytes = 6000, .divisor = 1.0f, .palette = nullptr, .threads = threads});
}

// Every fan-out keeps working when no thread can be started, and gives the
// bytes it gives on threads: the work falls to the caller.
TEST(WorkerGroup, WithoutThreadsTheCallerDoesAllTheWork) {
    const testing::Picture picture = testing::Noise(256, 160, 7);
    const std::vector<std::uint8_t> expected = testing::EncodeInMemory(picture, 4);
    const BudgetResult budget = SearchBudget(picture, 8);
    ASSERT_EQ(budget.status, XqiWriteResult::Status::Ok);

    EXPECT_TRUE(testing::HoldsWithoutThreads([&] {
        WorkerGroup group;
        if (group.Start([] {}) || group.Started() != 0) return false;
        const FanOutRecord record = RecordFanOut(9);
        if (record.elsewhere || record.runs != std::vector<int>(9, 1)) return false;
        testing::RecordingSink sink;
        BitWriter bits(sink);
        if (testing::EncodeWholePicture(bits, picture, 1.0f, nullptr, 4, 8) != EncodeStatus::Ok) return false;
        if (!FlushOutput(bits) || sink.bytes != expected) return false;
        const BudgetResult alone = SearchBudget(picture, 8);
        return alone.status == XqiWriteResult::Status::Ok && alone.quantiser == budget.quantiser &&
               alone.stream == budget.stream;
    }));
    // The limit really refuses threads: a check that needs one fails.
    EXPECT_FALSE(testing::HoldsWithoutThreads([] {
        WorkerGroup group;
        return group.Start([] {});
    }));
}

}  // namespace
}  // namespace ruvelo
