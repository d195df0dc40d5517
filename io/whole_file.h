// Whole file: bytes already in memory written into a file that appears complete or not at all.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

namespace ruvelo {

struct WholeFileResult {
    enum class Status { Ok, CreateFailed, WriteFailed };
    Status status = Status::Ok;
    std::error_code error;  // the system's reason for CreateFailed and WriteFailed

    bool Ok() const { return status == Status::Ok; }
    // A sentence for the user, in the words XqiWriteResult uses:
    // "Failed to create file (Permission denied)".
    std::string Message() const;
};

// Writes `bytes` into `target` through ReplacingFile: an existing file is
// replaced only once the new one is complete, a device or FIFO is written
// straight.
WholeFileResult WriteWholeFile(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

}  // namespace ruvelo
