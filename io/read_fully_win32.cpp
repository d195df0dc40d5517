#include "io/read_fully.h"

#include <io.h>
#include <windows.h>

#include <algorithm>

#include "io/windows_error.h"

namespace ruvelo {

std::error_code ReadFully(int fd, std::uint8_t* bytes, std::size_t count, std::size_t& got) {
    got = 0;
    const HANDLE handle = HANDLE(::_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) return std::make_error_code(std::errc::bad_file_descriptor);
    // Straight from the handle, past the C library's text mode: bytes come in as they are.
    while (got < count) {
        DWORD read = 0;
        if (!::ReadFile(handle, bytes + got, DWORD(std::min<std::size_t>(count - got, 1u << 30)), &read, nullptr)) {
            const DWORD error = ::GetLastError();
            // The end of a file, or of a pipe whose writer has closed it.
            if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return {};
            return WindowsError(error);
        }
        if (read == 0) return {};
        got += read;
    }
    return {};
}

}  // namespace ruvelo
