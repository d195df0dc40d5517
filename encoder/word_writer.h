// Word writer: packs bit fields MSB first into memory that is known to be large enough, one unaligned store per field.
#pragma once

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ruvelo {

// Bytes a WordWriter may store past the last byte of what it writes: each
// field is stored as 8 bytes from the byte it starts in.
inline constexpr std::size_t kWordWriterSlack = 8;

// Writes into a buffer sized for the worst case plus kWordWriterSlack, so
// it never checks room. Whole bytes are stored as soon as they are
// complete; a field costs no branch on whether a word has filled up.
struct WordWriter {
    explicit WordWriter(std::uint8_t* start) : begin(start), next(start) {}

    std::uint8_t* begin;
    std::uint8_t* next;        // the byte the pending bits belong to
    std::uint64_t window = 0;  // the low `bits` bits are pending; those above are stale
    int bits = 0;              // 0..7
};

// One unaligned store (GCC and Clang, the compilers we build with, know
// the byte swap; a loop of byte shifts is left a loop at -O2).
inline void StoreBigEndian64(std::uint8_t* at, std::uint64_t word) {
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    std::memcpy(at, &word, 8);
}

// Precondition: 1 <= count <= 32 and value < 2^count.
inline void PutBits(WordWriter& writer, std::uint32_t value, int count) {
    // Wider values would spill into the pending bits.
    assert(count >= 1 && count <= 32 && (count == 32 || value >> count == 0));
    writer.window = (writer.window << count) | value;
    writer.bits += count;  // 1..39
    // The pending and new bits, left-aligned from `next`: the whole bytes
    // among them are final, the rest is stored again by the next field.
    StoreBigEndian64(writer.next, writer.window << (64 - writer.bits));
    writer.next += writer.bits >> 3;
    writer.bits &= 7;
}

// Zero bits up to the next byte boundary; returns how many bytes were
// written since the start.
inline std::size_t FinishBytes(WordWriter& writer) {
    if (writer.bits != 0) *writer.next++ = std::uint8_t(writer.window << (8 - writer.bits));
    writer.bits = 0;
    return std::size_t(writer.next - writer.begin);
}

}  // namespace ruvelo
