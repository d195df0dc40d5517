#include "io/regular_file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "io/windows_error.h"

namespace ruvelo {

RegularFile::RegularFile(const std::filesystem::path& path) {
    // aux.jpg opens the device AUX: said as such rather than as "not a regular file".
    if (IsReservedDeviceName(path.filename().native())) {
        error_ = ReservedNameError();
        return;
    }
    // Backup semantics open a folder too, so that it is told apart from a file that is not there.
    // Others may read, write and delete meanwhile, as on POSIX.
    const HANDLE handle =
        ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error_ = LastWindowsError();
        return;
    }
    fd_ = ::_open_osfhandle(intptr_t(handle), _O_RDONLY | _O_BINARY);
    if (fd_ < 0) {
        ::CloseHandle(handle);
        error_ = std::make_error_code(std::errc::too_many_files_open);
        return;
    }
    Check();
}

RegularFile::RegularFile(int fd) : fd_(fd) { Check(); }

void RegularFile::Check() {
    const HANDLE handle = fd_ < 0 ? INVALID_HANDLE_VALUE : HANDLE(::_get_osfhandle(fd_));
    if (handle == INVALID_HANDLE_VALUE) {
        error_ = std::make_error_code(std::errc::bad_file_descriptor);
        return;
    }
    ::_setmode(fd_, _O_BINARY);
    // A console, the NUL device, a pipe or a serial port.
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        status_ = Status::NotRegular;
        return;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) {
        error_ = LastWindowsError();
        return;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        status_ = Status::Folder;
        error_ = std::make_error_code(std::errc::is_a_directory);
        return;
    }
    status_ = Status::Open;
    size_ = std::uintmax_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
}

RegularFile::~RegularFile() {
    if (fd_ >= 0) ::_close(fd_);
}

}  // namespace ruvelo
