// Mutex and ConditionVariable: turns handed over between threads, every waiter woken, nothing lost.
#include "workers/sync.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace ruvelo {
namespace {

// Threads take turns strictly in order, each waiting for its own: a lost
// wake-up hangs the test, a wait that returns without its turn breaks the order.
TEST(Sync, ThreadsTakeTurnsInOrderThroughOneConditionVariable) {
    for (const int threads : {2, 3, 8}) {
        Mutex mutex;
        ConditionVariable turnChanged;
        int turn = 0;
        std::vector<int> order;
        const int rounds = 300;
        std::vector<std::thread> workers;
        for (int me = 0; me < threads; ++me) {
            workers.emplace_back([&, me] {
                for (int round = 0; round < rounds; ++round) {
                    std::unique_lock lock(mutex);
                    turnChanged.wait(lock, [&] { return turn % threads == me; });
                    order.push_back(me);
                    ++turn;
                    lock.unlock();
                    turnChanged.notify_all();
                }
            });
        }
        for (std::thread& worker : workers) worker.join();
        ASSERT_EQ(order.size(), std::size_t(threads * rounds)) << threads << " threads";
        for (std::size_t i = 0; i < order.size(); ++i) ASSERT_EQ(order[i], int(i % std::size_t(threads))) << threads << " threads";
    }
}

// One producer hands items to consumers one notify_one at a time, then stops
// them all with one notify_all: every item is taken once, and every consumer ends.
TEST(Sync, NotifyOneHandsEachItemOnceAndNotifyAllEndsEveryWaiter) {
    Mutex mutex;
    ConditionVariable changed;
    int made = 0;
    int taken = 0;
    bool stop = false;
    std::vector<std::thread> consumers;
    for (int i = 0; i < 4; ++i) {
        consumers.emplace_back([&] {
            for (;;) {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return stop || taken < made; });
                if (taken == made) return;
                ++taken;
            }
        });
    }
    const int items = 5000;
    for (int i = 0; i < items; ++i) {
        {
            std::lock_guard lock(mutex);
            ++made;
        }
        changed.notify_one();
    }
    {
        std::unique_lock lock(mutex);
        while (taken < made) {
            lock.unlock();
            std::this_thread::yield();
            lock.lock();
        }
        stop = true;
    }
    changed.notify_all();
    for (std::thread& consumer : consumers) consumer.join();
    EXPECT_EQ(taken, items);
}

}  // namespace
}  // namespace ruvelo
