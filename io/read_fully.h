// Read fully: as many bytes as asked for from a descriptor's position, through short reads, interrupted reads and a pipe that is not ready.
#pragma once

#include <cstddef>
#include <cstdint>
#include <system_error>

namespace ruvelo {

// Reads into `bytes` until `count` bytes have come or the file ends, going
// on after short and interrupted reads and waiting while a non-blocking
// pipe has nothing yet. `got` is what came, also when a read fails; fewer
// than `count` with no error means the file ended. (ReadAt, io/read_at.h,
// reads at an offset.)
std::error_code ReadFully(int fd, std::uint8_t* bytes, std::size_t count, std::size_t& got);

}  // namespace ruvelo
