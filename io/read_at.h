// Read at: bytes from a given offset of an open file, leaving no file position behind for others to trip on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ruvelo {

// Reads up to `count` bytes at `offset` of `fd` into `into`, going on after
// short and interrupted reads; fewer only at the end of the file or on an
// error, which sets `failed`.
std::size_t ReadAt(int fd, std::uint64_t offset, std::uint8_t* into, std::size_t count, bool& failed);

}  // namespace ruvelo
