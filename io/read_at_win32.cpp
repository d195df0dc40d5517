/*
 * Repeats ReadFile with an explicit offset in OVERLAPPED until count is reached or the file ends.
 */
#include "io/read_at.h"

#include <io.h>
#include <windows.h>

#include <algorithm>

namespace ruvelo {

std::size_t ReadAt(int fd, std::uint64_t offset, std::uint8_t* into, std::size_t count, bool& failed) {
    const HANDLE handle = HANDLE(::_get_osfhandle(fd));
    std::size_t done = 0;
    while (done < count) {
        OVERLAPPED at{};
        // The 64-bit offset is split in two: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
        at.Offset = DWORD(offset + done);
        at.OffsetHigh = DWORD((offset + done) >> 32);
        DWORD got = 0;
        // The length is a DWORD, so one call asks for at most 1 GiB and larger counts take several
        // turns.
        if (!::ReadFile(handle, into + done, DWORD(std::min<std::size_t>(count - done, 1u << 30)), &got, &at)) {
            // A read starting at the end reports this error, which is an ordinary end and not a
            // failure.
            if (::GetLastError() != ERROR_HANDLE_EOF) failed = true;
            break;
        }
        if (got == 0) break;
        done += got;
    }
    return done;
}

}  // namespace ruvelo
