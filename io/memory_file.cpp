#include "io/memory_file.h"

#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <utility>

#include "io/write_all.h"

namespace ruvelo {
namespace {

constexpr std::size_t kChunkBytes = 1 << 20;

using Status = MemoryFileResult::Status;

MemoryFileResult Failed(Status status, std::error_code error = {}) { return {status, error, nullptr, 0, {}}; }

std::error_code LastError() { return {errno, std::generic_category()}; }

// Closed unless released.
struct OwnedDescriptor {
    int fd;
    ~OwnedDescriptor() {
        if (fd >= 0) ::close(fd);
    }
    int Release() { return std::exchange(fd, -1); }
};

MemoryFileResult TooLarge(std::uintmax_t largest, std::string_view largestWhat) {
    return {Status::TooLarge, {}, nullptr, largest, std::string(largestWhat)};
}

// What is left of a regular file from its offset; nothing for any other kind of file.
std::uintmax_t RegularRemainder(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    return at >= 0 && at < info.st_size ? std::uintmax_t(info.st_size - at) : 0;
}

// Up to `count` bytes; 0 at the end. Waits on a non-blocking descriptor rather than spinning.
ssize_t ReadSome(int fd, std::uint8_t* into, std::size_t count) {
    for (;;) {
        const ssize_t got = ::read(fd, into, count);
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return -1;
    }
}

}  // namespace

MemoryFileResult CopyToMemoryFile(int fd, std::uintmax_t largest, std::string_view largestWhat) {
    // A regular file says its size: one too large is refused before its copy.
    if (RegularRemainder(fd) > largest) return TooLarge(largest, largestWhat);
    OwnedDescriptor memory{::memfd_create("piped input", MFD_CLOEXEC)};
    if (memory.fd < 0) return Failed(Status::OutOfMemory, LastError());
    const std::unique_ptr<std::uint8_t[]> chunk(new (std::nothrow) std::uint8_t[kChunkBytes]);
    if (!chunk) return Failed(Status::OutOfMemory);
    std::uintmax_t total = 0;
    for (;;) {
        const ssize_t got = ReadSome(fd, chunk.get(), kChunkBytes);
        if (got < 0) return Failed(Status::ReadFailed, LastError());
        if (got == 0) break;
        if (std::uintmax_t(got) > largest - total) return TooLarge(largest, largestWhat);
        if (const std::error_code error = WriteAll(memory.fd, chunk.get(), std::size_t(got), total)) {
            return Failed(Status::OutOfMemory, error);
        }
    }
    // Read from the start by read() as well as by pread().
    if (::lseek(memory.fd, 0, SEEK_SET) != 0) return Failed(Status::ReadFailed, LastError());
    return {Status::Ok, {}, std::make_unique<RegularFile>(memory.Release()), 0, {}};
}

}  // namespace ruvelo
