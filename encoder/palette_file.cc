#include "palette_file.h"

#include <cstdio>
#include <memory>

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
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return {PaletteReadResult::Status::CannotOpen, {}};
    unsigned char bytes[64];
    // A directory opens but cannot be read; it counts as a short file.
    if (std::fread(bytes, 1, sizeof bytes, file.get()) != sizeof bytes) {
        return {PaletteReadResult::Status::CannotRead, {}};
    }
    return {PaletteReadResult::Status::Ok, PaletteFromBytes(bytes)};
}

}  // namespace ruvelo
