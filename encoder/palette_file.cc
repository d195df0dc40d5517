#include "palette_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ruvelo {
namespace {

// Word i from bytes 4i..4i+3, least significant first.
Palette PaletteFromBytes(const unsigned char (&bytes)[64]) {
    Palette words{};
    for (int i = 0; i < 16; ++i) {
        const unsigned char* b = bytes + 4 * i;
        words[i] = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                   std::uint32_t(b[3]) << 24;
    }
    return words;
}

}  // namespace

PaletteReadResult ReadPaletteFile(const std::filesystem::path& path) {
    // Opening waits for no FIFO writer, so a FIFO cannot hold up the
    // program; only a regular file is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {PaletteReadResult::Status::CannotOpen, {}};
    struct stat info {};
    unsigned char bytes[64];
    std::size_t got = 0;
    // A folder, FIFO or device opens but is not read: it counts as a short file.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        while (got < sizeof bytes) {
            const ssize_t count = ::read(fd, bytes + got, sizeof bytes - got);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) break;
            got += std::size_t(count);
        }
    }
    ::close(fd);
    if (got != sizeof bytes) return {PaletteReadResult::Status::CannotRead, {}};
    return {PaletteReadResult::Status::Ok, PaletteFromBytes(bytes)};
}

}  // namespace ruvelo
