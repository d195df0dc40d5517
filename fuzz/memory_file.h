// Memory file: a fuzz input as a file path, held in memory (memfd) so a run touches no disk.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace ruvelo::fuzz {

// One file for the whole process, rewritten for every input. Opening its
// path gives a new descriptor with its own offset, as a file on disk would.
class MemoryFile {
public:
    MemoryFile() : fd_(::memfd_create("fuzz-input", MFD_CLOEXEC)) {
        if (fd_ < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    ~MemoryFile() { ::close(fd_); }

    // The file then holds exactly these bytes.
    void Hold(const std::uint8_t* data, std::size_t size) {
        if (::ftruncate(fd_, 0) != 0) Fail("ftruncate");
        for (std::size_t done = 0; done < size;) {
            const ssize_t wrote = ::pwrite(fd_, data + done, size - done, off_t(done));
            if (wrote <= 0) Fail("pwrite");
            done += std::size_t(wrote);
        }
    }

    const std::string& Path() const { return path_; }

private:
    [[noreturn]] static void Fail(const char* what) {
        std::perror(what);
        std::abort();
    }

    int fd_;
    std::string path_;
};

}  // namespace ruvelo::fuzz
