/*
 * Moves through the stream by a bit position: Read peeks and then advances, and Skip shares its
 * bounds check.
 */
#include "decoder/bit_reader.h"

#include <cassert>

#include "decoder/xqi_error.h"

namespace ruvelo {

std::uint32_t BitReader::PeekNearTheEnd(int count) const {
    assert(count >= 0 && count <= 32);
    if (count == 0) return 0;
    // Five bytes hold any 32 bits that start inside the first of them.
    const std::size_t first = ByteOffset();
    std::uint64_t window = 0;
    for (std::size_t i = 0; i < 5; ++i) {
        const std::size_t at = first + i;
        window = (window << 8) | (at < bytes_.size() ? bytes_[at] : 0u);
    }
    const int used = int(position_ % 8);
    // Drops the bits after the field, then masks off those before it: at position 13 with count 4,
    // used is 5 and the shift 31.
    return std::uint32_t((window >> (40 - used - count)) & ((std::uint64_t{1} << count) - 1));
}

std::uint32_t BitReader::Read(int count) {
    // Checked before the position moves, so a read that throws consumes nothing.
    if (std::uint64_t(count) > BitsLeft()) throw XqiError::CutShort(bytes_.size());
    const std::uint32_t value = Peek(count);
    position_ += std::uint64_t(count);
    return value;
}

void BitReader::SkipToByteBoundary() {
    if (!AtByteBoundary()) Skip(8 - int(position_ % 8));
}

void BitReader::SeekToByte(std::size_t offset) {
    assert(offset <= bytes_.size());
    position_ = std::uint64_t(offset) * 8;
}

}  // namespace ruvelo
