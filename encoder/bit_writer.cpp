#include "encoder/bit_writer.h"

#include <cassert>
#include <cstring>

namespace ruvelo {
namespace {

void StoreByte(BitWriter& writer, std::uint8_t byte) {
    writer.OutputBuffer[writer.bytesStored++] = byte;
    if (writer.bytesStored == kOutputBufferSize) FlushOutput(writer);
}

}  // namespace

void ResetOutput(BitWriter& writer) {
    writer.bytesStored = 0;
    writer.accumulator = 0;
    writer.pendingBits = 0;
    writer.writeFailed = false;
}

void WriteBits(BitWriter& writer, std::uint32_t value, int count) {
    assert(count <= 32);
    if (count <= 0) return;
    // At most 7 bits are pending on entry, so pending and new bits fit in
    // 39 bits of the window and at most 4 whole bytes come out.
    const std::uint64_t field = count == 32 ? value : value & ((std::uint32_t{1} << count) - 1);
    const std::uint64_t window = std::uint64_t{writer.accumulator} << count | field;
    const int bits = writer.pendingBits + count;
    const int wholeBytes = bits / 8;
    const int left = bits % 8;
    if (writer.bytesStored + 8 <= kOutputBufferSize) {
        // One unaligned 8-byte store, most significant byte first; the
        // bytes past the whole ones are overwritten by later writes.
        const std::uint64_t aligned = window << (64 - bits);
        std::uint8_t bytes[8];
        for (int i = 0; i < 8; ++i) bytes[i] = std::uint8_t(aligned >> (56 - 8 * i));
        std::memcpy(&writer.OutputBuffer[writer.bytesStored], bytes, 8);
        writer.bytesStored += std::size_t(wholeBytes);
    } else {
        // Near the end of the buffer a byte at a time, so a full buffer
        // goes to the sink the moment its last byte is stored.
        for (int i = wholeBytes - 1; i >= 0; --i) StoreByte(writer, std::uint8_t(window >> (left + 8 * i)));
    }
    writer.accumulator = std::uint32_t(window & ((1u << left) - 1));
    writer.pendingBits = left;
}

void WriteBytes(BitWriter& writer, const std::uint8_t* bytes, std::size_t count) {
    assert(writer.pendingBits == 0);
    while (count > 0) {
        const std::size_t room = kOutputBufferSize - writer.bytesStored;
        const std::size_t now = count < room ? count : room;
        std::memcpy(&writer.OutputBuffer[writer.bytesStored], bytes, now);
        writer.bytesStored += now;
        bytes += now;
        count -= now;
        if (writer.bytesStored == kOutputBufferSize) FlushOutput(writer);
    }
}

void PadToByte(BitWriter& writer) {
    if (writer.pendingBits != 0) WriteBits(writer, 0, 8 - writer.pendingBits);
}

bool FlushOutput(BitWriter& writer) {
    if (!writer.OutputFile->Write(writer.OutputBuffer.get(), writer.bytesStored)) writer.writeFailed = true;
    writer.bytesStored = 0;
    return !writer.writeFailed;
}

}  // namespace ruvelo
