// Machine threads: how many threads this process may run at once.
#pragma once

namespace ruvelo {

// The processors this process may run on, at least 1: those of its
// affinity mask where the system has one (taskset, a container's cpuset,
// a job object), so that a run confined to two cores starts no more
// threads and jobs than those two can run.
int MachineThreads();

}  // namespace ruvelo
