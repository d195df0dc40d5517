/*
 * Loads a file into memory, reporting trouble through the result's error text. The size is checked
 * against the format's limit before any memory is taken, then read is repeated until the buffer is
 * full.
 */
#include "decoder/xqi_file_bytes.h"

#include <unistd.h>

#include <cerrno>
#include <new>

namespace ruvelo {

FileBytes ReadXqiFileBytes(const std::filesystem::path& path) { return ReadXqiFileBytes(RegularFile(path)); }

FileBytes ReadXqiFileBytes(const RegularFile& file) {
    FileBytes result;
    if (!file.IsOpen()) {
        result.error = file.Message();
        return result;
    }
    const std::uintmax_t size = file.Size();
    if (size > kLargestXqiFile) {
        result.error = "file of " + std::to_string(size) + " bytes is larger than any XQI stream";
        return result;
    }
    try {
        result.bytes.resize(std::size_t(size));
    } catch (const std::bad_alloc&) {
        result.error = "Not enough memory to read the file";
        return result;
    }
    // A file that shrinks while it is read is reported, not read short.
    for (std::size_t done = 0; done < result.bytes.size();) {
        const ssize_t got = ::read(file.Descriptor(), result.bytes.data() + done, result.bytes.size() - done);
        // A signal interrupted the call before any data came; try again.
        if (got < 0 && errno == EINTR) continue;
        // Zero means the file ended before its stated size. The buffer is emptied so that no
        // partial data goes out with the error.
        if (got <= 0) {
            result.bytes.clear();
            result.error = "Could not read file";
            return result;
        }
        done += std::size_t(got);
    }
    return result;
}

}  // namespace ruvelo
