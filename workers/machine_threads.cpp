#include "workers/machine_threads.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace ruvelo {

int MachineThreads() {
    // A set sized for the processors the system knows of: a fixed cpu_set_t
    // holds 1024, and the call fails (EINVAL) on a machine of more.
    const int known = int(std::max(1u, std::thread::hardware_concurrency()));
    const int setSize = std::max(known, CPU_SETSIZE);
    cpu_set_t* set = CPU_ALLOC(setSize);
    if (set == nullptr) return known;
    const std::size_t bytes = CPU_ALLOC_SIZE(setSize);
    int allowed = 0;
    if (sched_getaffinity(0, bytes, set) == 0) allowed = CPU_COUNT_S(bytes, set);
    CPU_FREE(set);
    // Without an answer (a system that keeps no mask), every processor it knows of.
    return allowed > 0 ? allowed : known;
}

}  // namespace ruvelo
