// Windows error: a Win32 error code as a std::error_code, in the words the POSIX build uses where there are some.
#pragma once

#include <system_error>

namespace ruvelo {

// The common failures (no such file, access denied, disk full, broken pipe,
// ...) become the generic codes the POSIX build reports, so a message reads
// the same on both; a sharing violation says that another program holds the
// file; anything else keeps Windows' own code and text.
std::error_code WindowsError(unsigned long code);
// The same for GetLastError().
std::error_code LastWindowsError();

// A name Windows keeps for a device (CON, PRN, AUX, NUL, COM1-9, LPT1-9),
// with or without an extension: writing "aux.xqi" would reach the device.
bool IsReservedDeviceName(const std::wstring& fileName);
std::error_code ReservedNameError();

}  // namespace ruvelo
