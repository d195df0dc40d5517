#include "io/memory_file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <new>
#include <string>
#include <utility>

#include "io/windows_error.h"
#include "io/write_all.h"

namespace ruvelo {
namespace {

constexpr DWORD kChunkBytes = 1 << 20;

using Status = MemoryFileResult::Status;

MemoryFileResult Failed(Status status, std::error_code error = {}) { return {status, error, nullptr, 0, {}}; }

MemoryFileResult TooLarge(std::uintmax_t largest, std::string_view largestWhat) {
    return {Status::TooLarge, {}, nullptr, largest, std::string(largestWhat)};
}

// Closed unless released.
struct OwnedDescriptor {
    int fd;
    ~OwnedDescriptor() {
        if (fd >= 0) ::_close(fd);
    }
    int Release() { return std::exchange(fd, -1); }
};

// What is left of a file on disk from its position; nothing for a pipe or console.
std::uintmax_t DiskRemainder(HANDLE handle) {
    LARGE_INTEGER size{}, at{};
    if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileSizeEx(handle, &size) ||
        !::SetFilePointerEx(handle, LARGE_INTEGER{}, &at, FILE_CURRENT)) {
        return 0;
    }
    return at.QuadPart < size.QuadPart ? std::uintmax_t(size.QuadPart - at.QuadPart) : 0;
}

// Windows has no anonymous in-memory file: a temporary file that the system
// keeps in its cache where it can, deleted when closed, even by a crash.
HANDLE CreateScratchFile(std::error_code& error) {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH) {
        error = LastWindowsError();
        return INVALID_HANDLE_VALUE;
    }
    for (unsigned attempt = 0; attempt < 64; ++attempt) {
        const std::wstring name = std::wstring(folder) + L"ruvelo-input-" + std::to_wstring(::GetCurrentProcessId()) +
                                  L"-" + std::to_wstring(::GetTickCount64() + attempt) + L".tmp";
        const HANDLE handle =
            ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                          CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle != INVALID_HANDLE_VALUE) return handle;
        if (::GetLastError() != ERROR_FILE_EXISTS) break;
    }
    error = LastWindowsError();
    return INVALID_HANDLE_VALUE;
}

}  // namespace

MemoryFileResult CopyToMemoryFile(int fd, std::uintmax_t largest, std::string_view largestWhat) {
    const HANDLE input = HANDLE(::_get_osfhandle(fd));
    if (input == INVALID_HANDLE_VALUE) {
        return Failed(Status::ReadFailed, std::make_error_code(std::errc::bad_file_descriptor));
    }
    // A file on disk says its size: one too large is refused before its copy.
    if (DiskRemainder(input) > largest) return TooLarge(largest, largestWhat);
    std::error_code error;
    const HANDLE scratch = CreateScratchFile(error);
    if (scratch == INVALID_HANDLE_VALUE) return Failed(Status::OutOfMemory, error);
    OwnedDescriptor memory{::_open_osfhandle(intptr_t(scratch), _O_RDWR | _O_BINARY)};
    if (memory.fd < 0) {
        ::CloseHandle(scratch);
        return Failed(Status::OutOfMemory, std::make_error_code(std::errc::too_many_files_open));
    }
    const std::unique_ptr<std::uint8_t[]> chunk(new (std::nothrow) std::uint8_t[kChunkBytes]);
    if (!chunk) return Failed(Status::OutOfMemory);
    std::uintmax_t total = 0;
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(input, chunk.get(), kChunkBytes, &got, nullptr)) {
            // A pipe whose writer has finished ends so.
            if (::GetLastError() == ERROR_BROKEN_PIPE) break;
            return Failed(Status::ReadFailed, LastWindowsError());
        }
        if (got == 0) break;
        if (std::uintmax_t(got) > largest - total) return TooLarge(largest, largestWhat);
        if (const std::error_code failed = WriteAll(memory.fd, chunk.get(), got, total)) {
            return Failed(Status::OutOfMemory, failed);
        }
    }
    // Read from the start by read() as well as by ReadAt().
    if (::_lseeki64(memory.fd, 0, SEEK_SET) != 0) {
        return Failed(Status::ReadFailed, std::make_error_code(std::errc::io_error));
    }
    return {Status::Ok, {}, std::make_unique<RegularFile>(memory.Release()), 0, {}};
}

}  // namespace ruvelo
