// BitWriter: packs bit fields MSB first into a 65,536-byte buffer and hands full buffers to a ByteSink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ruvelo {

// Where finished bytes go. Write is called once per full OutputBuffer and
// once per FlushOutput; it returns false when the bytes were not all stored.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual bool Write(const std::uint8_t* bytes, std::size_t count) = 0;
};

inline constexpr std::size_t kOutputBufferSize = 65536;

// The bit writer of one encode. Not shared between threads.
struct BitWriter {
    explicit BitWriter(ByteSink& sink) : OutputFile(&sink) {}

    ByteSink* OutputFile;
    std::unique_ptr<std::uint8_t[]> OutputBuffer{new std::uint8_t[kOutputBufferSize]};
    std::size_t bytesStored = 0;    // completed bytes in OutputBuffer
    std::uint32_t accumulator = 0;  // pending bits, right-aligned
    int pendingBits = 0;            // 0..7 bits not yet forming a byte
    bool writeFailed = false;       // a sink write came back short
};

// Drops whatever OutputBuffer holds and starts on a byte boundary.
void ResetOutput(BitWriter& writer);

// Writes the low `count` bits of `value`, most significant first.
// A count of 0 or less writes nothing. Precondition: count <= 32.
void WriteBits(BitWriter& writer, std::uint32_t value, int count);

// Whole bytes, as WriteBits of 8 bits each would store them.
// Precondition: on a byte boundary.
void WriteBytes(BitWriter& writer, const std::uint8_t* bytes, std::size_t count);

// Zero bits up to the next byte boundary; nothing when already on one.
void PadToByte(BitWriter& writer);

// Hands the completed bytes to the sink; pending bits stay pending.
// Returns false if this or any earlier write of this encode failed.
bool FlushOutput(BitWriter& writer);

}  // namespace ruvelo
