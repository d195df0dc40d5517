// Worker group: the one way work fans out onto threads, a thread the system will not give left to the caller.
#pragma once

#include <functional>
#include <thread>
#include <vector>

namespace ruvelo {

// Threads started one by one for a job and all joined when the group ends
// (or at Join). Start is the one place in the program where a thread the
// system will not give (too many threads, no memory for a stack) is
// noticed: it says false, and the caller does that work itself, on fewer
// threads. Every fan-out (the slice pipeline, the budget search, the colour
// conversion, the scaler, the batch of pictures) starts its threads here.
class WorkerGroup {
public:
    WorkerGroup() = default;
    WorkerGroup(const WorkerGroup&) = delete;
    WorkerGroup& operator=(const WorkerGroup&) = delete;
    ~WorkerGroup() { Join(); }

    // Runs `work` on a thread of its own; false when no thread could be started.
    bool Start(std::function<void()> work);

    // Waits for every started thread to end.
    void Join();

    int Started() const { return int(threads_.size()); }

private:
    std::vector<std::thread> threads_;
};

// Runs work(0) .. work(count - 1) and returns once all have: each part on a
// thread of its own but part 0, which runs on the calling thread, and any
// part the system gives no thread for, which the calling thread runs after.
void FanOut(int count, const std::function<void(int)>& work);

}  // namespace ruvelo
