/*
 * Fills the buffer by looping over read, with `got` serving both as the offset of the next byte
 * and as the loop's bound.
 */
#include "io/read_fully.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace ruvelo {

std::error_code ReadFully(int fd, std::uint8_t* bytes, std::size_t count, std::size_t& got) {
    got = 0;
    while (got < count) {
        const ssize_t read = ::read(fd, bytes + got, count - got);
        if (read > 0) {
            got += std::size_t(read);
            continue;
        }
        if (read == 0) return {};
        const int error = errno;
        if (error == EINTR) continue;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            pollfd ready{fd, POLLIN, 0};
            // Waits without limit; a hang-up or error wakes it too, and the next read then reports
            // it.
            if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
            return {errno, std::generic_category()};
        }
        return {error, std::generic_category()};
    }
    return {};
}

}  // namespace ruvelo
