// File identity: one name for a file however it is spelled, whether or not it exists yet.
#pragma once

#include <filesystem>

namespace ruvelo {

// The absolute path with ".", ".." and links of its existing part resolved,
// so that two spellings of one file compare equal. On Windows, whose file
// names do not tell case apart, in one case as well: PHOTO.JPG is photo.jpg.
std::filesystem::path FileIdentity(const std::filesystem::path& path);

}  // namespace ruvelo
