// Path text: file names as UTF-8, the way the command line gives them and messages show them, on every system.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ruvelo {

// On POSIX a name is its bytes, as they are; on Windows, where names are
// UTF-16, the text is read and written as UTF-8 (a plain std::string would
// go through the C library's locale and lose every character outside it).
inline std::filesystem::path PathFromText(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string PathText(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}

}  // namespace ruvelo
