#include "io/file_identity.h"

#include <windows.h>

#include <string>

namespace ruvelo {

std::filesystem::path FileIdentity(const std::filesystem::path& path) {
    std::error_code ignored;
    const std::filesystem::path canonical =
        std::filesystem::weakly_canonical(std::filesystem::absolute(path, ignored), ignored);
    std::filesystem::path identity = canonical.empty() ? path : canonical;
    std::wstring name = identity.make_preferred().native();
    ::CharUpperBuffW(name.data(), DWORD(name.size()));
    return name;
}

}  // namespace ruvelo
