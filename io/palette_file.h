// Palette file: 16 little-endian 32-bit words in the first 64 bytes of a file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "encoder/xqi_format.h"

namespace ruvelo {

struct PaletteReadResult {
    enum class Status { Ok, CannotOpen, CannotRead };
    Status status = Status::Ok;
    // The system's reason: why the file did not open or read, "Is a
    // directory" for a folder; none for a short file or one that is not regular.
    std::error_code error;
    Palette words{};  // valid when status is Ok
    // For CannotRead of a regular file shorter than 64 bytes: how many it holds.
    std::optional<std::size_t> shortLength;

    bool Ok() const { return status == Status::Ok; }
    // A sentence for the user with the reason: "Could not open palette file
    // (No such file or directory)", "Could not read palette file (63 bytes;
    // a palette file has at least 64)". The dialog says only the first part.
    std::string Message() const;
};

// Opens `path`, reads its first 64 bytes (any more are ignored) and takes
// word i from bytes 4i..4i+3, least significant first. CannotOpen when the
// file does not open; CannotRead when it is shorter than 64 bytes or not a
// regular file (a folder, a FIFO, a device).
PaletteReadResult ReadPaletteFile(const std::filesystem::path& path);

}  // namespace ruvelo
