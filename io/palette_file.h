// Palette file: 16 little-endian 32-bit words in the first 64 bytes of a file.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "encoder/xqi_format.h"

namespace ruvelo {

struct PaletteReadResult {
    enum class Status { Ok, CannotOpen, CannotRead };
    Status status = Status::Ok;
    std::error_code error;  // the system's reason for CannotOpen
    Palette words{};        // valid when status is Ok

    bool Ok() const { return status == Status::Ok; }
    // A sentence for the user: "Could not open palette file".
    std::string Message() const;
};

// Opens `path`, reads its first 64 bytes (any more are ignored) and takes
// word i from bytes 4i..4i+3, least significant first. CannotOpen when the
// file does not open; CannotRead when it is shorter than 64 bytes or not a
// regular file (a folder, a FIFO, a device).
PaletteReadResult ReadPaletteFile(const std::filesystem::path& path);

}  // namespace ruvelo
