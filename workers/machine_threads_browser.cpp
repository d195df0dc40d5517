#include "workers/machine_threads.h"

#include <algorithm>
#include <thread>

namespace ruvelo {

// A page has no affinity mask to ask; it runs on one thread unless built with threads.
int MachineThreads() { return int(std::max(1u, std::thread::hardware_concurrency())); }

}  // namespace ruvelo
