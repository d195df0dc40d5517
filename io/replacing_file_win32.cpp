#include "io/replacing_file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "io/stale_temporaries.h"
#include "io/windows_error.h"
#include "io/write_all.h"

namespace ruvelo {
namespace {

std::wstring RandomSuffix() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr wchar_t kDigits[] = L"0123456789abcdefghijklmnopqrstuvwxyz";
    std::wstring suffix(8, L'0');
    for (wchar_t& c : suffix) c = kDigits[generator() % (std::size(kDigits) - 1)];
    return suffix;
}

// A virus scanner or an indexer may hold a file just written for a moment:
// a rename refused for that is tried again for about a second. Windows
// refuses a rename over a file that another program holds open as access
// denied; that is said as what it is.
bool MoveOver(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error) {
    for (int attempt = 0;; ++attempt) {
        if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
        DWORD code = ::GetLastError();
        const DWORD attributes = ::GetFileAttributesW(to.c_str());
        if (code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
            !(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))) {
            code = ERROR_SHARING_VIOLATION;
        }
        if ((code != ERROR_SHARING_VIOLATION && code != ERROR_LOCK_VIOLATION) || attempt == 20) {
            error = WindowsError(code);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace

// A FIFO has no Windows counterpart here, so nothing waits and `cancel` is not needed.
ReplacingFileOpen ReplacingFile::Create(const std::filesystem::path& target, const std::atomic<bool>* cancel) {
    ReplacingFileOpen opened;
    opened.file = Open(target, cancel, opened.error);
    return opened;
}

std::unique_ptr<ReplacingFile> ReplacingFile::Open(const std::filesystem::path& target, const std::atomic<bool>*,
                                                   std::error_code& error) {
    // "aux.xqi" would be the AUX device wherever it stands: nothing would be written where asked.
    if (IsReservedDeviceName(target.filename().native())) {
        error = ReservedNameError();
        return nullptr;
    }
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = std::make_error_code(std::errc::is_a_directory);
        return nullptr;
    }
    // A file marked read-only is kept, as Windows' own programs keep it (its rename over it would be refused too,
    // but only after the whole picture was encoded).
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        error = std::make_error_code(std::errc::permission_denied);
        return nullptr;
    }
    return CreateTemporary(target, error);
}

std::unique_ptr<ReplacingFile> ReplacingFile::CreateTemporary(const std::filesystem::path& target,
                                                             std::error_code& error) {
    // A run killed before its rename leaves its temporary: the next run of the same output removes it.
    RemoveStaleTemporaries(target);
    const std::filesystem::path folder = target.parent_path();
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::filesystem::path temporary =
            folder / (L"." + target.filename().native() + L"." + RandomSuffix() + L".tmp");
        const HANDLE handle = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            const int fd = ::_open_osfhandle(intptr_t(handle), _O_WRONLY | _O_BINARY);
            if (fd < 0) {
                ::CloseHandle(handle);
                ::DeleteFileW(temporary.c_str());
                error = std::make_error_code(std::errc::too_many_files_open);
                return nullptr;
            }
            error.clear();
            return std::unique_ptr<ReplacingFile>(new ReplacingFile(fd, std::move(temporary), target));
        }
        const DWORD code = ::GetLastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
            error = WindowsError(code);
            return nullptr;
        }
    }
    error = std::make_error_code(std::errc::file_exists);
    return nullptr;
}

ReplacingFile::ReplacingFile(int fd, std::filesystem::path temporary, std::filesystem::path target)
    : fd_(fd), temporary_(std::move(temporary)), target_(std::move(target)) {}

ReplacingFile::~ReplacingFile() { Discard(); }

void ReplacingFile::Discard() {
    if (fd_ >= 0) {
        ::_close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::DeleteFileW(temporary_.c_str());
        temporary_.clear();
    }
}

bool ReplacingFile::Write(const std::uint8_t* bytes, std::size_t count) {
    if (writeError_) return false;
    writeError_ = WriteAll(fd_, bytes, count, bytesWritten_);
    return !writeError_;
}

std::error_code ReplacingFile::Commit() {
    std::error_code error = writeError_;
    if (!error && !::FlushFileBuffers(HANDLE(::_get_osfhandle(fd_)))) error = LastWindowsError();
    if (!error) {
        const int fd = fd_;
        fd_ = -1;
        if (::_close(fd) != 0) error = std::make_error_code(std::errc::io_error);
    }
    if (!error) MoveOver(temporary_, target_, error);
    if (error) {
        Discard();
        return error;
    }
    temporary_.clear();
    return {};
}

}  // namespace ruvelo
