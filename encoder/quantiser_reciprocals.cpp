/*
 * Builds the reciprocal tables and holds the portable quantiser that uses them, together with the
 * reordering step shared by the vector kernels that work in raster order. The tables are indexed
 * by raster position, while the finished levels and the returned mask are in zigzag scan order.
 * ReciprocalLevel leaves the limit of 255 to its caller.
 */
#include "encoder/quantiser_reciprocals.h"

#include <bit>
#include <cassert>
#include <cstdlib>

#include "encoder/quantiser.h"
#include "encoder/vlc_tables.h"

namespace ruvelo {
namespace {

// 32 * 1024 plus the largest bias, 41 + 47 * 83 (weight 83, quantiser 62), plus 1.
constexpr std::uint32_t kMaxDividend = 32 * 1024 + 41 + 47 * 83 + 1;
static_assert(kMaxDividend < 65536);

}  // namespace

QuantiserReciprocals MakeQuantiserReciprocals(int quantiser) {
    assert(quantiser >= kMinQuantiser && quantiser <= kMaxQuantiser);
    QuantiserReciprocals reciprocals{};
    const std::uint32_t offset = (3u * std::uint32_t(quantiser) + 2) >> 2;
    for (int i = 1; i < 64; ++i) {
        const std::uint32_t weight = IntraQuantMatrix[i];
        const std::uint32_t divisor = 2 * std::uint32_t(quantiser) * weight;
        std::uint32_t bias = (weight >> 1) + offset * weight;
        const int f = std::bit_width(divisor) - 1;
        const std::uint64_t power = std::uint64_t{1} << (16 + f);
        std::uint32_t multiplier;
        int shift = f;
        // A power of two needs its own case because 2^(16+f) / divisor would be 65536, one too
        // many for 16 bits. Quantiser 2 with weight 16 gives divisor 64 and f = 6: the multiplier
        // halves the dividend and shift 5 does the rest.
        if (std::has_single_bit(divisor)) {
            multiplier = 1u << 15;  // (n * 2^15) >> 16 >> (f - 1) = n >> f
            shift = f - 1;
        } else {
            const std::uint64_t up = (power + divisor - 1) / divisor;
            const std::uint64_t upError = up * divisor - power;
            if (upError * (kMaxDividend - 1) < power) {
                multiplier = std::uint32_t(up);
            } else {
                // The rounded-down multiplier errs by divisor - upError <= divisor / 2.
                multiplier = std::uint32_t(power / divisor);
                assert((power - std::uint64_t(multiplier) * divisor) * kMaxDividend <= power);
                bias += 1;
            }
        }
        assert(multiplier < 65536 && shift >= 1 && shift <= 15);
        reciprocals.bias[i] = std::uint16_t(bias);
        reciprocals.multiplier[i] = std::uint16_t(multiplier);
        // shift is at least 1, so the shifter is at most 2^15 and fits its 16-bit entry.
        reciprocals.shifter[i] = std::uint16_t(1u << (16 - shift));
    }
    return reciprocals;
}

// Example for quantiser 62 and weight 83: magnitude 1024 gives dividend 32768 + 3942 = 36710,
// multiplier 52164 makes high 29219, and shifter 8 leaves level 3. The products fit in 32 unsigned
// bits.
int ReciprocalLevel(const QuantiserReciprocals& reciprocals, int index, int magnitude) {
    const std::uint32_t dividend = 32 * std::uint32_t(magnitude) + reciprocals.bias[index];
    const std::uint32_t high = (dividend * reciprocals.multiplier[index]) >> 16;
    return int((high * reciprocals.shifter[index]) >> 16);
}

std::uint64_t FastQuantizeIntraBlockScalar(CoefficientBlock& block, const QuantiserReciprocals& reciprocals) {
    // The copy is needed because scan-order writes run ahead of the reads: position 2 is written
    // before raster index 2 is read, at position 5.
    const CoefficientBlock raster = block;
    block[0] = ReciprocalDcLevel(raster[0]);
    std::uint64_t nonZero = 0;
    for (int i = 1; i < 64; ++i) {
        const int index = ZigzagScan[std::size_t(i)];
        const int value = raster[std::size_t(index)];
        int level = ReciprocalLevel(reciprocals, index, std::abs(value));
        if (level > 255) level = 255;
        block[std::size_t(i)] = static_cast<std::int16_t>(value < 0 ? -level : level);
        if (level != 0) nonZero |= std::uint64_t{1} << i;
    }
    return nonZero;
}

std::uint64_t ToScanOrder(const std::int16_t* rasterLevels, std::uint64_t rasterNonZero, CoefficientBlock& scanLevels) {
    // The inverse of ZigzagScan, built on the first call and kept for later ones.
    static const std::array<std::uint8_t, 64> scanPosition = [] {
        std::array<std::uint8_t, 64> positions{};
        for (int i = 0; i < 64; ++i) positions[ZigzagScan[std::size_t(i)]] = std::uint8_t(i);
        return positions;
    }();
    scanLevels[0] = rasterLevels[0];
    std::uint64_t scanNonZero = 0;
    // m &= m - 1 drops the lowest set bit, so the loop runs once per marked level. A mask with
    // just raster bit 8 set writes scan position 2 and returns 4.
    for (std::uint64_t m = rasterNonZero; m != 0; m &= m - 1) {
        const int raster = std::countr_zero(m);
        const int position = scanPosition[std::size_t(raster)];
        scanLevels[std::size_t(position)] = rasterLevels[raster];
        scanNonZero |= std::uint64_t{1} << position;
    }
    return scanNonZero;
}

}  // namespace ruvelo
