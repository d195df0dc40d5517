/*
 * Opens the file, fills a 64-byte buffer and assembles the words from it. Each way out of
 * ReadPaletteFile sets only the result fields that apply, and Message tells the CannotRead cases
 * apart by which are set.
 */
#include "io/palette_file.h"

#include "io/read_fully.h"
#include "io/regular_file.h"

namespace ruvelo {
namespace {

// Word i from bytes 4i..4i+3, least significant first.
Palette PaletteFromBytes(const std::uint8_t (&bytes)[64]) {
    Palette words{};
    for (int i = 0; i < 16; ++i) {
        const std::uint8_t* b = bytes + 4 * i;
        // Shifts make the result independent of the host's byte order: bytes 01 02 03 04 give
        // 0x04030201. Each byte is widened first, as a plain int shifted by 24 could run into the
        // sign bit.
        words[i] = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                   std::uint32_t(b[3]) << 24;
    }
    return words;
}

}  // namespace

std::string PaletteReadResult::Message() const {
    std::string reason;
    switch (status) {
    case Status::Ok: return "Done";
    case Status::CannotOpen: return "Could not open palette file (" + error.message() + ")";
    case Status::CannotRead:
        if (error) {
            reason = error.message();
        } else if (shortLength) {
            // The optional is tested, not the number, so an empty file is reported as 0 bytes.
            reason = std::to_string(*shortLength) + " bytes; a palette file has at least 64";
        } else {
            reason = "Not a regular file";
        }
        break;
    }
    return "Could not read palette file (" + reason + ")";
}

PaletteReadResult ReadPaletteFile(const std::filesystem::path& path) {
    using Status = PaletteReadResult::Status;
    const RegularFile file(path);
    switch (file.status()) {
    case RegularFile::Status::Open: break;
    case RegularFile::Status::CannotOpen: return {Status::CannotOpen, file.Error(), {}, {}};
    // A folder, FIFO or device opens but is not read.
    case RegularFile::Status::Folder:
    case RegularFile::Status::NotRegular: return {Status::CannotRead, file.Error(), {}, {}};
    }
    std::uint8_t bytes[64];
    std::size_t got = 0;
    if (const std::error_code error = ReadFully(file.Descriptor(), bytes, sizeof bytes, got)) {
        return {Status::CannotRead, error, {}, {}};
    }
    // No error but too few bytes means the file ended early: one of 10 bytes gives shortLength 10.
    if (got < sizeof bytes) return {Status::CannotRead, {}, {}, got};
    return {Status::Ok, {}, PaletteFromBytes(bytes), {}};
}

}  // namespace ruvelo
