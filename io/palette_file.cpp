#include "io/palette_file.h"

#include <unistd.h>

#include <cerrno>

#include "io/regular_file.h"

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

std::string PaletteReadResult::Message() const {
    switch (status) {
    case Status::Ok: return "Done";
    case Status::CannotOpen: return "Could not open palette file";
    case Status::CannotRead: return "Could not read palette file";
    }
    return "Could not read palette file";
}

PaletteReadResult ReadPaletteFile(const std::filesystem::path& path) {
    const RegularFile file(path);
    if (file.status() == RegularFile::Status::CannotOpen) return {PaletteReadResult::Status::CannotOpen, file.Error()};
    unsigned char bytes[64];
    std::size_t got = 0;
    // A folder, FIFO or device opens but is not read: it counts as a short file.
    while (file.IsOpen() && got < sizeof bytes) {
        const ssize_t count = ::read(file.Descriptor(), bytes + got, sizeof bytes - got);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        got += std::size_t(count);
    }
    if (got != sizeof bytes) return {PaletteReadResult::Status::CannotRead, {}, {}};
    return {PaletteReadResult::Status::Ok, {}, PaletteFromBytes(bytes)};
}

}  // namespace ruvelo
