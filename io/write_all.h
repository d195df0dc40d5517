// Write all: every byte to a descriptor, through short writes, interrupted writes and a reader that went away.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <system_error>

namespace ruvelo {

// Writes `count` bytes to `fd`, going on after short and interrupted writes
// and waiting while a non-blocking pipe is full. A pipe whose reader has
// closed it fails with EPIPE rather than ending the process by SIGPIPE.
// `written` grows by what was stored, also when a later write fails.
std::error_code WriteAll(int fd, const std::uint8_t* bytes, std::size_t count, std::uintmax_t& written);
// The same, but while it waits on a full pipe or FIFO it looks at `cancel`
// (may be null) every 50 ms, and ends with ECANCELED once it is set.
std::error_code WriteAll(int fd, const std::uint8_t* bytes, std::size_t count, std::uintmax_t& written,
                         const std::atomic<bool>* cancel);

}  // namespace ruvelo
