// File identity: one name for a file however it is spelled, whether or not it exists yet.
#pragma once

#include <filesystem>

namespace ruvelo::cli {

// The absolute path with ".", ".." and links of its existing part resolved,
// so that two spellings of one file compare equal.
inline std::filesystem::path FileIdentity(const std::filesystem::path& path) {
    std::error_code ignored;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ignored), ignored);
    return canonical.empty() ? path : canonical;
}

}  // namespace ruvelo::cli
