/*
 * Turns the quantiser's divisions into 16-bit multiplies and applies them to a block in place,
 * leaving the levels in raster order. MakeQuantiserReciprocals prepares three tables for one
 * quantiser, and FastQuantizeIntraBlock reads them for each AC coefficient, with SSE2 on x86-64
 * and through ReciprocalLevel elsewhere. DC bypasses the tables and goes through DcLevel.
 */
#include "quantiser_reciprocals.h"

#include <bit>
#include <cassert>
#include <cstdlib>

#include "quantiser.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace ruvelo {
namespace {

// 32 * 1024 plus the largest bias, 41 + 47 * 83 (weight 83, quantiser 62), plus 1.
constexpr std::uint32_t kMaxDividend = 32 * 1024 + 41 + 47 * 83 + 1;
// The dividend is held in an unsigned 16-bit lane; the largest is 36711.
static_assert(kMaxDividend < 65536);

// DC: v / 8 rounded to nearest, halves away from zero.
std::int16_t DcLevel(int dc) {
    // Rounds the magnitude and restores the sign afterwards, because a right shift of a negative
    // number rounds down: -12 gives 16 >> 3 = 2, then -2, where (-12 + 4) >> 3 would give -1.
    const int level = (std::abs(dc) + 4) >> 3;
    return static_cast<std::int16_t>(dc < 0 ? -level : level);
}

}  // namespace

// Entry 0 stays zero in the three tables, as DC does not use them. Example with quantiser 6 and
// weight 16: offset 5, divisor 192, bias 88, f = 7, multiplier 43691 (rounded up), shifter 512.
// Magnitude 100 gives dividend 3288, high 2192 and level 17, the same as 3288 / 192 rounded down.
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
        if (std::has_single_bit(divisor)) {
            multiplier = 1u << 15;  // (n * 2^15) >> 16 >> (f - 1) = n >> f
            shift = f - 1;
        } else {
            const std::uint64_t up = (power + divisor - 1) / divisor;
            const std::uint64_t upError = up * divisor - power;
            // Rounding up is exact while the error, scaled by the largest dividend without the
            // extra 1, stays below one unit of the quotient.
            if (upError * (kMaxDividend - 1) < power) {
                multiplier = std::uint32_t(up);
            } else {
                // The rounded-down multiplier errs by divisor - upError <= divisor / 2.
                multiplier = std::uint32_t(power / divisor);
                assert((power - std::uint64_t(multiplier) * divisor) * kMaxDividend <= power);
                // Without the extra 1, exact multiples would fall one level short. Quantiser 9 and
                // weight 27 give divisor 486 and multiplier 34521: a dividend of 486 yields high
                // 255 and level 0, while 487 yields 256 and level 1.
                bias += 1;
            }
        }
        assert(multiplier < 65536 && shift >= 1 && shift <= 15);
        reciprocals.bias[i] = std::uint16_t(bias);
        reciprocals.multiplier[i] = std::uint16_t(multiplier);
        reciprocals.shifter[i] = std::uint16_t(1u << (16 - shift));
    }
    return reciprocals;
}

int ReciprocalLevel(const QuantiserReciprocals& reciprocals, int index, int magnitude) {
    const std::uint32_t dividend = 32 * std::uint32_t(magnitude) + reciprocals.bias[index];
    const std::uint32_t high = (dividend * reciprocals.multiplier[index]) >> 16;
    return int((high * reciprocals.shifter[index]) >> 16);
}

#if defined(__x86_64__)

// DC is worked out before the loop, which overwrites slot 0 with 0 because the multiplier there is
// 0. The aligned loads rely on the tables' alignas(16).
std::uint64_t FastQuantizeIntraBlock(CoefficientBlock& block, const QuantiserReciprocals& reciprocals) {
    const std::int16_t dc = DcLevel(block[0]);
    const __m128i zero = _mm_setzero_si128();
    const __m128i limit = _mm_set1_epi16(255);
    std::uint64_t zeroLevels = 0;
    for (int i = 0; i < 64; i += 16) {
        __m128i levels[2];
        for (int half = 0; half < 2; ++half) {
            const int at = i + 8 * half;
            auto* slot = reinterpret_cast<__m128i*>(block.data() + at);
            const __m128i value = _mm_loadu_si128(slot);
            const __m128i magnitude = _mm_max_epi16(value, _mm_sub_epi16(zero, value));
            // Sums above 32767 look negative as signed words, but the unsigned high multiply reads
            // them correctly.
            const __m128i dividend = _mm_add_epi16(
                _mm_slli_epi16(magnitude, 5), _mm_load_si128(reinterpret_cast<const __m128i*>(&reciprocals.bias[at])));
            const __m128i high = _mm_mulhi_epu16(
                dividend, _mm_load_si128(reinterpret_cast<const __m128i*>(&reciprocals.multiplier[at])));
            const __m128i quotient =
                _mm_mulhi_epu16(high, _mm_load_si128(reinterpret_cast<const __m128i*>(&reciprocals.shifter[at])));
            const __m128i sign = _mm_srai_epi16(value, 15);
            // With sign = -1 the xor and subtraction negate: 17 becomes -18, then -17. With sign =
            // 0 the value passes unchanged.
            const __m128i level = _mm_sub_epi16(_mm_xor_si128(_mm_min_epi16(quotient, limit), sign), sign);
            _mm_storeu_si128(slot, level);
            levels[half] = level;
        }
        const __m128i isZero = _mm_packs_epi16(_mm_cmpeq_epi16(levels[0], zero), _mm_cmpeq_epi16(levels[1], zero));
        zeroLevels |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(isZero))) << i;
    }
    block[0] = dc;
    // Bit i stands for raster index i; bit 0 is cleared even when the DC level is not zero.
    return ~zeroLevels & ~std::uint64_t{1};
}

#else

std::uint64_t FastQuantizeIntraBlock(CoefficientBlock& block, const QuantiserReciprocals& reciprocals) {
    block[0] = DcLevel(block[0]);
    std::uint64_t nonZero = 0;
    for (int i = 1; i < 64; ++i) {
        const int value = block[i];
        int level = ReciprocalLevel(reciprocals, i, std::abs(value));
        if (level > 255) level = 255;
        block[i] = static_cast<std::int16_t>(value < 0 ? -level : level);
        if (level != 0) nonZero |= std::uint64_t{1} << i;
    }
    return nonZero;
}

#endif

}  // namespace ruvelo
