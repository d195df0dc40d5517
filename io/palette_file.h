// Palette file: 16 little-endian 32-bit words in the first 64 bytes of a file.
#pragma once

#include <filesystem>

#include "encoder/xqi_format.h"

namespace ruvelo {

struct PaletteReadResult {
    enum class Status { Ok, CannotOpen, CannotRead };
    Status status;
    Palette words;  // valid when status is Ok
};

// Opens `path`, reads its first 64 bytes (any more are ignored) and takes
// word i from bytes 4i..4i+3, least significant first. CannotOpen when the
// file does not open; CannotRead when it is shorter than 64 bytes or not a
// regular file (a folder, a FIFO, a device).
PaletteReadResult ReadPaletteFile(const std::filesystem::path& path);

}  // namespace ruvelo
