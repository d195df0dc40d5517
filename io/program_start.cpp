/*
 * Fills gaps among descriptors 0 to 2, then copies the arguments.
 */
#include "io/program_start.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

namespace ruvelo {

std::vector<std::string> StartProgram(int argc, char** argv) {
    for (int fd = 0; fd <= 2; ++fd) {
        // open takes the lowest free number, so going up from 0 yields fd itself; any other result
        // ends the loop.
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF && ::open("/dev/null", O_RDONLY) != fd) break;
    }
    // With argc 0 there is no name to skip and the range is empty.
    return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

}  // namespace ruvelo
