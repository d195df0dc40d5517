// Child limits: runs a check in a child process that may spend only so much CPU time or take only so much memory.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <functional>

namespace ruvelo::testing {

// True when `check` returned true in a child process set up by `limit`;
// a child the kernel ends for passing its limit (SIGXCPU, or a failed
// allocation that ends it) makes it false. The limits stay away from the
// test runner.
inline bool HoldsInChild(const std::function<void()>& limit, const std::function<bool()>& check) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        limit();
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Work beyond `seconds` of CPU time ends the child: a bound on work by
// structure, far above what the check needs, far below what the fault costs.
inline bool HoldsUnderCpuTimeLimit(rlim_t seconds, const std::function<bool()>& check) {
    return HoldsInChild(
        [seconds] {
            const rlimit limit{seconds, seconds + 1};
            ::setrlimit(RLIMIT_CPU, &limit);
        },
        check);
}

// The child's address space may grow by `bytes` beyond what it holds at
// the start: larger allocations fail (std::bad_alloc, or NULL from malloc).
// Not under AddressSanitizer, which reserves more than any such cap.
inline bool HoldsWithinMoreMemory(std::size_t bytes, const std::function<bool()>& check) {
    return HoldsInChild(
        [bytes] {
            std::FILE* statm = std::fopen("/proc/self/statm", "r");
            unsigned long pages = 0;
            if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1) ::_exit(2);
            std::fclose(statm);
            const rlim_t cap = pages * rlim_t(::sysconf(_SC_PAGESIZE)) + bytes;
            const rlimit limit{cap, cap};
            ::setrlimit(RLIMIT_AS, &limit);
        },
        check);
}

}  // namespace ruvelo::testing
