#include "io/memory_file.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <utility>

#include "io/read_fully.h"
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

}  // namespace

MemoryFileResult CopyToMemoryFile(int fd, std::uintmax_t largest, std::string_view largestWhat) {
    // A regular file says its size: one too large is refused before its copy.
    if (RegularRemainder(fd) > largest) return TooLarge(largest, largestWhat);
    OwnedDescriptor memory{::memfd_create("piped input", MFD_CLOEXEC)};
    if (memory.fd < 0) return Failed(Status::OutOfMemory, LastError());
    const std::unique_ptr<std::uint8_t[]> chunk(new (std::nothrow) std::uint8_t[kChunkBytes]);
    if (!chunk) return Failed(Status::OutOfMemory);
    std::uintmax_t total = 0;
    for (std::size_t got = kChunkBytes; got == kChunkBytes;) {
        if (const std::error_code error = ReadFully(fd, chunk.get(), kChunkBytes, got)) {
            return Failed(Status::ReadFailed, error);
        }
        if (got > largest - total) return TooLarge(largest, largestWhat);
        if (const std::error_code error = WriteAll(memory.fd, chunk.get(), got, total)) {
            return Failed(Status::OutOfMemory, error);
        }
    }
    // Read from the start by read() as well as by pread().
    if (::lseek(memory.fd, 0, SEEK_SET) != 0) return Failed(Status::ReadFailed, LastError());
    return {Status::Ok, {}, std::make_unique<RegularFile>(memory.Release()), 0, {}};
}

}  // namespace ruvelo
