// XQI file: encodes one picture into a file that appears complete or not at all, or into memory.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "encoder/band_source.h"
#include "encoder/xqi_format.h"

namespace ruvelo {

struct XqiSettings {
    int quantiser;
    float divisor;
    const Palette* palette = nullptr;  // null: no palette block
    int threads = 0;                   // threads for this picture; 0: as the encoder sees fit
    // Null, or a flag that abandons the write once set: at the next output
    // write or before the rename, whichever comes first.
    const std::atomic<bool>* cancel = nullptr;
    // EncodeXqiInMemory only: a stream that would pass this many bytes is
    // abandoned at that write (TooLarge).
    std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max();
};

struct XqiWriteResult {
    enum class Status { Ok, UnsupportedSize, CreateFailed, WriteFailed, OutOfMemory, Cancelled, SourceFailed, TooLarge };
    Status status = Status::Ok;
    std::error_code error;  // the system's reason for CreateFailed and WriteFailed
    std::uintmax_t bytes = 0;  // the size of the stream written, when Ok

    bool Ok() const { return status == Status::Ok; }
    // A sentence for the user: "Failed to write file (No space left on device)".
    std::string Message() const;
};

// Encodes the picture `source` hands over band by band into `target` (a
// picture held whole in memory: MemoryBands), replacing an existing file
// only once the new one is complete; on any failure or cancellation the
// target is as it was and no temporary file remains. SourceFailed when the
// source could not give a band (it knows why).
XqiWriteResult WriteXqiFile(const std::filesystem::path& target, int width, int height, BandSource& source,
                            const XqiSettings& settings);
// The same into `stream`, for an output whose bytes cannot be taken back,
// such as a pipe, or for a stream that must fit `settings.maxBytes`: it is
// written only once it is complete. `stream` is cleared on any failure;
// `bytes` is its size when Ok.
XqiWriteResult EncodeXqiInMemory(int width, int height, BandSource& source, const XqiSettings& settings,
                                 std::vector<std::uint8_t>& stream);

// A stream already encoded in memory, written into `target` as WriteXqiFile
// writes: in the encoder's 65,536-byte writes, abandoned at the next write
// or before the rename once `cancel` (may be null) is set.
XqiWriteResult WriteXqiStream(const std::filesystem::path& target, std::span<const std::uint8_t> stream,
                              const std::atomic<bool>* cancel);

}  // namespace ruvelo
