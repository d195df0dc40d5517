#include "io/write_all.h"

#include <io.h>
#include <windows.h>

#include <algorithm>

#include "io/windows_error.h"

namespace ruvelo {

std::error_code WriteAll(int fd, const std::uint8_t* bytes, std::size_t count, std::uintmax_t& written) {
    const HANDLE handle = HANDLE(::_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) return std::make_error_code(std::errc::bad_file_descriptor);
    // Straight to the handle, past the C library's text mode: bytes go out as they are.
    // A pipe whose reader has gone fails with ERROR_NO_DATA, which reads as EPIPE.
    while (count > 0) {
        const DWORD chunk = DWORD(std::min<std::size_t>(count, 1u << 30));
        DWORD stored = 0;
        if (!::WriteFile(handle, bytes, chunk, &stored, nullptr)) return LastWindowsError();
        bytes += stored;
        count -= stored;
        written += stored;
    }
    return {};
}

}  // namespace ruvelo
