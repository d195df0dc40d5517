#include "picture/exif_orientation.h"

#include <cstring>

namespace ruvelo {
namespace {

constexpr std::uint32_t kOrientationTag = 0x0112;
constexpr std::uint32_t kShortType = 3;
constexpr std::size_t kTiffHeaderBytes = 8;  // byte order, 42, offset of IFD0
constexpr std::size_t kEntryBytes = 12;      // tag, type, count, value or offset

// Fields of the TIFF structure in its own byte order; the caller checks that they lie inside.
class TiffFields {
public:
    TiffFields(std::span<const std::uint8_t> bytes, bool little) : bytes_(bytes), little_(little) {}

    std::uint32_t At(std::size_t at, int size) const {
        std::uint32_t value = 0;
        for (int i = 0; i < size; ++i) {
            const std::uint32_t byte = bytes_[at + std::size_t(i)];
            value |= little_ ? byte << (8 * i) : byte << (8 * (size - 1 - i));
        }
        return value;
    }

private:
    std::span<const std::uint8_t> bytes_;
    bool little_;
};

}  // namespace

int ExifOrientation(std::span<const std::uint8_t> tiff) {
    if (tiff.size() < kTiffHeaderBytes) return 1;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    const bool big = tiff[0] == 'M' && tiff[1] == 'M';
    if (!little && !big) return 1;
    const TiffFields fields(tiff, little);
    if (fields.At(2, 2) != 42) return 1;
    const std::uint64_t ifd0 = fields.At(4, 4);
    if (ifd0 < kTiffHeaderBytes || ifd0 + 2 > tiff.size()) return 1;
    const std::uint64_t entries = fields.At(std::size_t(ifd0), 2);
    for (std::uint64_t i = 0; i < entries; ++i) {
        const std::uint64_t at = ifd0 + 2 + i * kEntryBytes;
        if (at + kEntryBytes > tiff.size()) return 1;
        if (fields.At(std::size_t(at), 2) != kOrientationTag) continue;
        const bool oneShort = fields.At(std::size_t(at) + 2, 2) == kShortType && fields.At(std::size_t(at) + 4, 4) == 1;
        // A SHORT stands in the first two bytes of the value field, in either byte order.
        const std::uint32_t value = fields.At(std::size_t(at) + 8, 2);
        return oneShort && value >= 1 && value <= 8 ? int(value) : 1;
    }
    return 1;
}

std::optional<std::span<const std::uint8_t>> ExifInApp1(std::span<const std::uint8_t> payload) {
    constexpr std::size_t kPrefixBytes = 6;
    if (payload.size() < kPrefixBytes || std::memcmp(payload.data(), "Exif\0\0", kPrefixBytes) != 0) {
        return std::nullopt;
    }
    return payload.subspan(kPrefixBytes);
}

}  // namespace ruvelo
