// Write all: every byte to a descriptor, through short writes, interrupted writes and a reader that went away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <system_error>

namespace ruvelo {

// Writes `count` bytes to `fd`, going on after short and interrupted writes
// and waiting while a non-blocking pipe is full. A pipe whose reader has
// closed it fails with EPIPE rather than ending the process by SIGPIPE.
// `written` grows by what was stored, also when a later write fails.
std::error_code WriteAll(int fd, const std::uint8_t* bytes, std::size_t count, std::uintmax_t& written);

}  // namespace ruvelo
