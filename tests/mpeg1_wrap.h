// Wrapping an XQI stream as an MPEG-1 video elementary stream, so that a
// stock MPEG-1 decoder can check it: XQI slices are intra-picture slices.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace ruvelo::testing {

// Packs bit fields most significant bit first. Kept apart from the encoder's
// writer so the wrapped headers do not share its faults.
class PlainBitWriter {
public:
    // Appends the low `count` bits of `value` (count 0..32).
    void Put(std::uint32_t value, int count);
    // Zero bits up to the next byte boundary.
    void AlignToByte();
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint8_t pending_ = 0;
    int pendingBits_ = 0;
};

struct XqiHeader {
    int width = 0;
    int height = 0;
    bool hasPalette = false;
    std::size_t firstSliceOffset = 0;  // where 00 00 01 01 starts
};

// Reads size and palette marker; nullopt when the bytes are not laid out as
// header, optional 68-byte palette block, first slice start code.
std::optional<XqiHeader> ParseXqiHeader(const std::vector<std::uint8_t>& xqi);

// Sequence, GOP and picture headers of one intra picture, followed by the
// XQI stream from its first slice to its end code. Returns an empty vector
// when ParseXqiHeader rejects the input or a side exceeds 4095.
std::vector<std::uint8_t> WrapXqiAsMpeg1(const std::vector<std::uint8_t>& xqi);

}  // namespace ruvelo::testing
