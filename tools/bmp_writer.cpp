/*
 * Lays out a BmpFile as little-endian bytes in file order. The file header carries the pixel
 * offset, so that is computed before any byte is written. The offset helpers and the writing steps
 * must therefore agree on the size of headers, masks and colour table.
 */
#include "tools/bmp_writer.h"

namespace ruvelo {
namespace {

void Put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(std::uint8_t(value));
    out.push_back(std::uint8_t(value >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// Nonzero only for a 40-byte header: longer ones hold their masks within infoSize, and counting
// them again would shift the table and pixels.
std::size_t MaskBytesAfterHeader(const BmpFile& bmp) {
    if (bmp.infoSize != 40) return 0;
    if (bmp.compression == 3) return 12;
    if (bmp.compression == 6) return 16;
    return 0;
}

}  // namespace

std::size_t BmpTableOffset(const BmpFile& bmp) { return 14 + bmp.infoSize + MaskBytesAfterHeader(bmp); }

std::size_t BmpPixelOffset(const BmpFile& bmp) {
    // A 40-byte header with compression 3 and two colours gives 14 + 40 + 12 + 2 * 4 = 74.
    return BmpTableOffset(bmp) + bmp.palette.size() * (bmp.infoSize == 12 ? 3 : 4);
}

std::vector<std::uint8_t> WriteBmp(const BmpFile& bmp) {
    const bool core = bmp.infoSize == 12;
    const std::uint32_t offset = std::uint32_t(BmpPixelOffset(bmp));
    std::vector<std::uint8_t> out = {'B', 'M'};
    Put32(out, offset + std::uint32_t(bmp.pixels.size()));
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, bmp.infoSize);
    if (core) {
        Put16(out, std::uint32_t(bmp.width));
        Put16(out, std::uint32_t(bmp.height));
    } else {
        Put32(out, std::uint32_t(bmp.width));
        // The cast keeps a negative height's two's complement bits, so top-down survives.
        Put32(out, std::uint32_t(bmp.height));
    }
    Put16(out, 1);  // planes
    Put16(out, std::uint32_t(bmp.bits));
    if (bmp.infoSize >= 40) {
        Put32(out, bmp.compression);
        Put32(out, std::uint32_t(bmp.pixels.size()));
        Put32(out, 2835);  // 72 dots per inch
        Put32(out, 2835);
        // Written as given, not derived from palette.size(), so the two can differ.
        Put32(out, bmp.coloursUsed);
        Put32(out, 0);
    }
    const bool masksInHeader = bmp.infoSize == 52 || bmp.infoSize == 56 || bmp.infoSize >= 108;
    if (masksInHeader) {
        for (int i = 0; i < (bmp.infoSize == 52 ? 3 : 4); ++i) Put32(out, bmp.masks[std::size_t(i)]);
    }
    // Has to precede the trailing masks, which start right where the header ends.
    out.resize(14 + bmp.infoSize, 0);  // the rest of a longer header: no colour space, no profile
    for (std::size_t i = 0; i < MaskBytesAfterHeader(bmp) / 4; ++i) Put32(out, bmp.masks[i]);
    for (const BmpBgr& colour : bmp.palette) {
        out.insert(out.end(), colour.begin(), colour.end());
        if (!core) out.push_back(0);
    }
    out.insert(out.end(), bmp.pixels.begin(), bmp.pixels.end());
    return out;
}

}  // namespace ruvelo
