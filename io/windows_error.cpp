/*
 * Turns Win32 error codes into std::error_code values. Codes with a close POSIX meaning become
 * generic ones, two reasons of its own live in a private category, and the rest keep their number
 * in the system category. The device-name check stands apart: IsReservedDeviceName only tests a
 * name, and ReservedNameError supplies the error for a caller to report.
 */
#include "io/windows_error.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <string>


namespace ruvelo {
namespace {

// Values start at 1 because an error_code holding 0 tests false, as if nothing had failed.
enum class OwnReason { SharingViolation = 1, ReservedName };

class WindowsCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "windows"; }
    std::string message(int code) const override {
        switch (OwnReason(code)) {
        case OwnReason::SharingViolation: return "Sharing violation: the file is open in another program";
        case OwnReason::ReservedName: return "Windows reserves this name for a device";
        }
        return "Unknown error";
    }
};

// Error categories compare by address, so all codes made here must share this one static object.
const std::error_category& OwnCategory() {
    static const WindowsCategory category;
    return category;
}

}  // namespace

std::error_code WindowsError(unsigned long code) {
    switch (code) {
    case ERROR_SUCCESS: return {};
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return std::make_error_code(std::errc::no_such_file_or_directory);
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: return std::make_error_code(std::errc::permission_denied);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return std::make_error_code(std::errc::file_exists);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return std::make_error_code(std::errc::no_space_on_device);
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return std::make_error_code(std::errc::broken_pipe);
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return std::make_error_code(std::errc::not_enough_memory);
    case ERROR_DIRECTORY: return std::make_error_code(std::errc::not_a_directory);
    case ERROR_FILENAME_EXCED_RANGE: return std::make_error_code(std::errc::filename_too_long);
    // A locked byte range gives the same message as a file that could not be opened for sharing.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return {int(OwnReason::SharingViolation), OwnCategory()};
    default: return {int(code), std::system_category()};
    }
}

// Later system calls can overwrite the thread's last error, so call this straight after the
// failure, before any clean-up.
std::error_code LastWindowsError() { return WindowsError(::GetLastError()); }

// Expects a bare file name: in "dir\nul" the directory becomes part of the base and nothing
// matches. "Aux.xqi" is cut to "Aux", raised to "AUX" and matches.
bool IsReservedDeviceName(const std::wstring& fileName) {
    // The device is what stands before the first dot, trailing spaces and all ("nul .txt").
    std::wstring base = fileName.substr(0, fileName.find(L'.'));
    while (!base.empty() && (base.back() == L' ')) base.pop_back();
    std::transform(base.begin(), base.end(), base.begin(), [](wchar_t c) { return wchar_t(std::towupper(c)); });
    if (base == L"CON" || base == L"PRN" || base == L"AUX" || base == L"NUL" || base == L"CONIN$" ||
        base == L"CONOUT$") {
        return true;
    }
    // COM0-9, LPT0-9 and the superscript digits Windows also takes there.
    if (base.size() == 4 && (base.starts_with(L"COM") || base.starts_with(L"LPT"))) {
        // The size test above makes this index valid and keeps longer names out: "COM1" matches,
        // "COM10" does not.
        const wchar_t digit = base[3];
        return (digit >= L'0' && digit <= L'9') || digit == L'\u00b9' || digit == L'\u00b2' || digit == L'\u00b3';
    }
    return false;
}

std::error_code ReservedNameError() { return {int(OwnReason::ReservedName), OwnCategory()}; }

}  // namespace ruvelo
