#include "io/file_identity.h"

#include <windows.h>

#include <string>

#include "io/windows_error.h"

namespace ruvelo {

std::filesystem::path FileIdentity(const std::filesystem::path& path) {
    std::error_code ignored;
    // aux.jpg and aux.xqi both resolve to the device AUX (GetFullPathName
    // makes them \\.\AUX): their folder is resolved and the name kept as
    // spelled, so that they stay two names and the output's open says why it is refused.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(L".");
    const std::filesystem::path canonical =
        IsReservedDeviceName(path.filename().native())
            ? std::filesystem::weakly_canonical(std::filesystem::absolute(folder, ignored), ignored) / path.filename()
            : std::filesystem::weakly_canonical(std::filesystem::absolute(path, ignored), ignored);
    std::filesystem::path identity = canonical.empty() ? path : canonical;
    const std::wstring name = identity.make_preferred().native();
    // Upper case by the invariant table (not the user's language), as the file system compares names.
    std::wstring upper(name.size(), L'\0');
    const int mapped = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name.c_str(), int(name.size()), upper.data(),
                                       int(upper.size()), nullptr, nullptr, 0);
    return mapped == int(name.size()) ? upper : name;
}

}  // namespace ruvelo
