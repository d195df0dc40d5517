/*
 * Packs bit fields into the output buffer and passes it to the sink whenever it fills. Bits short
 * of a byte wait in the accumulator between calls, so a stream has to end with PadToByte and then
 * FlushOutput for its last bits to reach the sink.
 */
#include "bit_writer.h"

#include <cassert>

namespace ruvelo {
namespace {

void StoreByte(BitWriter& writer, std::uint8_t byte) {
    writer.OutputBuffer[writer.bytesStored++] = byte;
    // Flushing as soon as the last slot fills keeps bytesStored a valid index for the next store.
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
    // Whole bytes leave as soon as they are complete, so at most 7 bits are
    // pending on entry and the 64-bit window never overflows.
    std::uint64_t window = writer.accumulator;
    int bits = writer.pendingBits;
    while (count > 0) {
        // With 3 bits pending, a count of 10 first takes 8, stores a byte and keeps 3, then takes
        // 2 and leaves 5 pending.
        const int take = count < 8 ? count : 8;
        count -= take;
        window = (window << take) | ((value >> count) & ((1u << take) - 1));
        bits += take;
        if (bits >= 8) {
            bits -= 8;
            StoreByte(writer, static_cast<std::uint8_t>(window >> bits));
            window &= (std::uint64_t{1} << bits) - 1;
        }
    }
    writer.accumulator = static_cast<std::uint32_t>(window);
    writer.pendingBits = bits;
}

void PadToByte(BitWriter& writer) {
    if (writer.pendingBits != 0) WriteBits(writer, 0, 8 - writer.pendingBits);
}

bool FlushOutput(BitWriter& writer) {
    // The buffer is emptied even when the write fails, so coding can carry on; the flag holds the
    // failure until ResetOutput.
    if (!writer.OutputFile->Write(writer.OutputBuffer.get(), writer.bytesStored)) writer.writeFailed = true;
    writer.bytesStored = 0;
    return !writer.writeFailed;
}

}  // namespace ruvelo
