/*
 * Loads a file into memory and returns either all its bytes or a Failure. Empty and oversized
 * files are refused before memory is taken, and read is repeated because one call may deliver less
 * than asked.
 */
#include "decoder/xqi_file_bytes.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

namespace ruvelo {

Result<std::vector<std::uint8_t>> ReadXqiFileBytes(const std::filesystem::path& path) {
    return ReadXqiFileBytes(RegularFile(path));
}

Result<std::vector<std::uint8_t>> ReadXqiFileBytes(const RegularFile& file) {
    if (!file.IsOpen()) return Failure{file.Message()};
    const std::uintmax_t size = file.Size();
    if (size == 0) return Failure{kEmptyFileMessage};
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
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t got = ::read(file.Descriptor(), bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        // Only a negative result sets errno, so only this case adds the system's reason.
        if (got < 0) return Failure{std::string(kReadFailedMessage) + " (" + std::strerror(errno) + ")"};
        // The file ended before its stated size; the bytes read so far are dropped with the
        // vector.
        if (got == 0) return Failure{kReadFailedMessage};
        done += std::size_t(got);
    }
    return bytes;
}

}  // namespace ruvelo
