#include "decoder/xqi_file_bytes.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <new>

namespace ruvelo {

FileBytes ReadXqiFileBytes(const std::filesystem::path& path) {
    FileBytes result;
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        result.error = std::strerror(EISDIR);
        return result;
    }
    errno = 0;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        result.error = errno != 0 ? std::strerror(errno) : "Could not open file";
        return result;
    }
    const std::streamoff size = in.tellg();
    if (size < 0) {
        result.error = "Could not read file";
        return result;
    }
    if (std::uintmax_t(size) > kLargestXqiFile) {
        result.error = "file of " + std::to_string(size) + " bytes is larger than any XQI stream";
        return result;
    }
    try {
        result.bytes.resize(std::size_t(size));
    } catch (const std::bad_alloc&) {
        result.error = "Not enough memory to read the file";
        return result;
    }
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(result.bytes.data()), size)) {
        result.bytes.clear();
        result.error = "Could not read file";
    }
    return result;
}

}  // namespace ruvelo
