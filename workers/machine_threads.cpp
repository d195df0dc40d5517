#include "workers/machine_threads.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace ruvelo {

int MachineThreads() {
    // A set for 1024 processors first, as cpu_set_t holds; the call fails
    // with EINVAL when the system has more, and a set twice as large is tried.
    for (int size = CPU_SETSIZE; size <= 1 << 20; size *= 2) {
        cpu_set_t* set = CPU_ALLOC(size);
        if (set == nullptr) break;
        const std::size_t bytes = CPU_ALLOC_SIZE(size);
        const bool got = sched_getaffinity(0, bytes, set) == 0;
        const int error = errno;
        const int allowed = got ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (allowed > 0) return allowed;
        if (got || error != EINVAL) break;
    }
    // Without an answer, every processor the system knows of.
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace ruvelo
