// Word writer: packs bit fields MSB first into memory that is known to be large enough, 32 bits at a time.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

namespace ruvelo {

// Writes into a buffer sized for the worst case, so it never checks room.
struct WordWriter {
    explicit WordWriter(std::uint8_t* start) : begin(start), next(start) {}

    std::uint8_t* begin;
    std::uint8_t* next;        // where the next completed word goes
    std::uint64_t window = 0;  // the low `bits` bits are pending
    int bits = 0;              // 0..31
};

inline void StoreBigEndian32(std::uint8_t* at, std::uint32_t word) {
    at[0] = std::uint8_t(word >> 24);
    at[1] = std::uint8_t(word >> 16);
    at[2] = std::uint8_t(word >> 8);
    at[3] = std::uint8_t(word);
}

// Precondition: 1 <= count <= 32 and value < 2^count.
inline void PutBits(WordWriter& writer, std::uint32_t value, int count) {
    // Wider values would spill into the pending bits.
    assert(count >= 1 && count <= 32 && (count == 32 || value >> count == 0));
    writer.window = (writer.window << count) | value;
    writer.bits += count;
    if (writer.bits >= 32) {
        writer.bits -= 32;
        StoreBigEndian32(writer.next, std::uint32_t(writer.window >> writer.bits));
        writer.next += 4;
    }
}

// Zero bits up to the next byte boundary, then the pending bytes; returns
// how many bytes were written since the start.
inline std::size_t FinishBytes(WordWriter& writer) {
    for (int left = writer.bits; left > 0; left -= 8) {
        *writer.next++ = std::uint8_t(left >= 8 ? writer.window >> (left - 8) : writer.window << (8 - left));
    }
    writer.bits = 0;
    return std::size_t(writer.next - writer.begin);
}

}  // namespace ruvelo
