// BitReader: reads bit fields most significant bit first, and never past the end of its bytes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace ruvelo {

class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // The next `count` bits (0..32) without consuming them; bits beyond the
    // end read as zeros, so a code table can look ahead near the end.
    std::uint32_t Peek(int count) const {
        // Eight bytes from the byte holding the next bit hold any 32 bits
        // after it; the slower path reads the last few bytes of the stream.
        const std::size_t first = ByteOffset();
        if (count == 0 || first + 8 > bytes_.size()) return PeekNearTheEnd(count);
        std::uint64_t window;
        std::memcpy(&window, bytes_.data() + first, 8);
        if constexpr (std::endian::native == std::endian::little) window = __builtin_bswap64(window);
        return std::uint32_t((window << (position_ % 8)) >> (64 - count));
    }

    // Consume `count` bits (0..32); throws XqiError when fewer are left.
    std::uint32_t Read(int count);
    void Skip(int count) { Read(count); }

    // Zero to seven bits up to the next byte boundary.
    void SkipToByteBoundary();
    void SeekToByte(std::size_t offset);

    bool AtByteBoundary() const { return position_ % 8 == 0; }
    // The byte holding the next bit; the stream size at its end.
    std::size_t ByteOffset() const { return std::size_t(position_ / 8); }
    std::uint64_t BitsLeft() const { return TotalBits() - position_; }
    std::span<const std::uint8_t> Bytes() const { return bytes_; }

private:
    std::uint32_t PeekNearTheEnd(int count) const;
    std::uint64_t TotalBits() const { return std::uint64_t(bytes_.size()) * 8; }

    std::span<const std::uint8_t> bytes_;
    std::uint64_t position_ = 0;  // in bits
};

}  // namespace ruvelo
