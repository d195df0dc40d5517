#include "workers/machine_threads.h"

#include <windows.h>

#include <algorithm>
#include <bitset>
#include <thread>

namespace ruvelo {

int MachineThreads() {
    const int known = int(std::max(1u, std::thread::hardware_concurrency()));
    // The process's mask covers its processor group (at most 64); a
    // process spread over several groups is given every processor it knows of.
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return known;
    const int allowed = int(std::bitset<8 * sizeof(DWORD_PTR)>(process).count());
    return std::min(allowed, known);
}

}  // namespace ruvelo
