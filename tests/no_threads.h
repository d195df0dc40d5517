// No threads: runs a check in a child process that the system gives no thread, as a machine out of threads would.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "tests/nobody_user.h"

namespace ruvelo::testing {

// True when `check` returned true in a child process allowed no more
// processes of its user than there are, so every thread it tries to start
// is refused (EAGAIN). Root is not held to that limit, so a root child first
// becomes nobody. The limit stays away from the test runner.
inline bool HoldsWithoutThreads(const std::function<bool()>& check) {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        if (::geteuid() == 0 && (::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0)) {
            ::_exit(2);
        }
        const rlimit none{0, 0};
        if (::setrlimit(RLIMIT_NPROC, &none) != 0) ::_exit(2);
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace ruvelo::testing
