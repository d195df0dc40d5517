// Special files for tests: own copies of device nodes, and FIFOs read without waiting on their writer.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace ruvelo::testing {

// A node for the same device as `device` (such as "/dev/full") at `path`.
// A test writes to its own copy so that a fault which renames over a
// device replaces the copy, not the machine's node. False with errno set
// where device nodes cannot be made.
inline bool MakeDeviceCopy(const std::filesystem::path& path, const char* device) {
    struct stat info {};
    if (::stat(device, &info) != 0) return false;
    return ::mknod(path.c_str(), S_IFCHR | 0666, info.st_rdev) == 0 && ::chmod(path.c_str(), 0666) == 0;
}

// A new FIFO at `path` with its read end open. Opened before any writer
// and without waiting for one, so a program that never writes leaves it
// empty instead of holding up the test.
class FifoReader {
public:
    explicit FifoReader(const std::filesystem::path& path)
        : fd_(::mkfifo(path.c_str(), 0666) == 0 ? ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1) {}
    ~FifoReader() {
        if (fd_ >= 0) ::close(fd_);
    }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;

    int Fd() const { return fd_; }

    // Everything written until the last writer closes its end: at once
    // when no writer has it open.
    std::vector<std::uint8_t> ReadToEnd() {
        std::vector<std::uint8_t> bytes;
        if (fd_ < 0) return bytes;
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
        std::uint8_t chunk[65536];
        for (;;) {
            const ssize_t got = ::read(fd_, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return bytes;
            bytes.insert(bytes.end(), chunk, chunk + got);
        }
    }

private:
    int fd_;
};

}  // namespace ruvelo::testing
