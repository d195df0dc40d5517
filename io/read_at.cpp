/*
 * Repeats pread, moving the offset on by what has arrived, until count is reached or a call gives
 * nothing.
 */
#include "io/read_at.h"

#include <unistd.h>

#include <cerrno>

namespace ruvelo {

std::size_t ReadAt(int fd, std::uint64_t offset, std::uint8_t* into, std::size_t count, bool& failed) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd, into + done, count - done, off_t(offset + done));
        if (got < 0 && errno == EINTR) continue;
        // Set but never cleared here, so the caller must start it at false.
        if (got < 0) failed = true;
        if (got <= 0) break;
        done += std::size_t(got);
    }
    return done;
}

}  // namespace ruvelo
