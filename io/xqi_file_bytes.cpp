/*
 * Reads a regular file whole into memory and turns each failure it meets into a message.
 */
#include "io/xqi_file_bytes.h"

#include <new>
#include <string>

#include "io/read_fully.h"

namespace ruvelo {

Result<std::vector<std::uint8_t>> ReadXqiFileBytes(const std::filesystem::path& path) {
    // The temporary RegularFile lives until the call returns, so its descriptor stays usable for
    // the whole read.
    return ReadXqiFileBytes(RegularFile(path));
}

Result<std::vector<std::uint8_t>> ReadXqiFileBytes(const RegularFile& file) {
    if (!file.IsOpen()) return Failure{file.Message()};
    const std::uintmax_t size = file.Size();
    if (size == 0) return Failure{kEmptyFileMessage};
    // Tested before the allocation, so a huge file is refused without asking for a buffer of its
    // size.
    if (size > kLargestXqiFile) {
        return Failure{"File of " + std::to_string(size) + " bytes is larger than any XQI stream"};
    }
    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(std::size_t(size));
    } catch (const std::bad_alloc&) {
        return Failure{"Not enough memory to read the file"};
    }
    // A file that shrinks while it is read is reported, not read short.
    std::size_t got = 0;
    if (const std::error_code error = ReadFully(file.Descriptor(), bytes.data(), bytes.size(), got)) {
        return Failure{std::string(kReadFailedMessage) + " (" + error.message() + ")"};
    }
    // The file ended early without a system error, so there is no reason to add.
    if (got != bytes.size()) return Failure{kReadFailedMessage};
    return bytes;
}

}  // namespace ruvelo
