// File size limit: runs a check in a child process whose writes past a size the kernel refuses, as a full disk would.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

namespace ruvelo::testing {

// True when `check` returned true in a child process limited to files of
// `bytes`; the limit stays away from the test runner. Writes past it fail
// with EFBIG ("File too large") instead of raising SIGXFSZ.
inline bool HoldsUnderFileSizeLimit(rlim_t bytes, const std::function<bool()>& check) {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, bytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace ruvelo::testing
