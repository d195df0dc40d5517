/*
 * Resolves a path without throwing: a failed step gives an empty path, and the input is returned
 * instead.
 */
#include "io/file_identity.h"

namespace ruvelo {

std::filesystem::path FileIdentity(const std::filesystem::path& path) {
    std::error_code ignored;
    // Made absolute first, since weakly_canonical can leave a missing relative name relative.
    const std::filesystem::path canonical =
        std::filesystem::weakly_canonical(std::filesystem::absolute(path, ignored), ignored);
    return canonical.empty() ? path : canonical;
}

}  // namespace ruvelo
