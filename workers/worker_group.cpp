/*
 * Starts threads into a list and joins them, turning a refused thread into false so that FanOut
 * runs that part itself.
 */
#include "workers/worker_group.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

namespace ruvelo {

bool WorkerGroup::Start(std::function<void()> work) {
    try {
        threads_.reserve(threads_.size() + 1);
        threads_.emplace_back(std::move(work));
        return true;
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void WorkerGroup::Join() {
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
}

void FanOut(int count, const std::function<void(int)>& work) {
    // Joined on leaving, even when work(0) throws, so the threads' reference to work outlives
    // them.
    WorkerGroup helpers;
    std::vector<int> left;
    for (int part = 1; part < count; ++part) {
        if (!helpers.Start([&work, part] { work(part); })) left.push_back(part);
    }
    if (count > 0) work(0);
    // With count 4 and part 2 refused, the caller runs 0, then 2.
    for (const int part : left) work(part);
}

}  // namespace ruvelo
