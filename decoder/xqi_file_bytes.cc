#include "decoder/xqi_file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace ruvelo {
namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

FileBytes ReadXqiFileBytes(const std::filesystem::path& path) {
    FileBytes result;
    // Opening waits for no FIFO writer; anything but a regular file is refused.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (file.Get() < 0 || ::fstat(file.Get(), &info) != 0) {
        result.error = std::strerror(errno);
        return result;
    }
    if (S_ISDIR(info.st_mode)) {
        result.error = std::strerror(EISDIR);
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.error = "Not a regular file";
        return result;
    }
    const std::uintmax_t size = std::uintmax_t(info.st_size);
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
        const ssize_t got = ::read(file.Get(), result.bytes.data() + done, result.bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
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
