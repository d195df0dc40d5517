#include "encoder/table_block_coder.h"

#include <array>
#include <bit>
#include <cassert>
#include <cstdlib>

#include "encoder/vlc_tables.h"

namespace ruvelo {
namespace {

constexpr int kTableRuns = RunLevelIndex::kRuns;
constexpr int kLargestTableLevel = RunLevelIndex::kLevels - 1;
constexpr int kSignedLevels = 2 * kLargestTableLevel + 1;  // -40..40

// code << 8 | length: one word to look up.
constexpr std::uint32_t Packed(const VlcCode& code) {
    return std::uint32_t(code.code) << 8 | std::uint32_t(code.length);
}

struct CodeTables {
    // For every run 0..31 and level -40..40 (at run * kSignedLevels + level
    // + 40): (code << 1 | sign) << 8 | (length + 1), the code followed by
    // its sign bit, 1 for a negative level; 0 where there is no code.
    std::array<std::uint32_t, kTableRuns * kSignedLevels> runLevel{};
    std::array<std::uint32_t, 12> dcCode[2]{};      // Packed, luma and chroma
    std::uint32_t escape = 0;                       // Packed
    std::uint32_t endOfBlock = 0;                   // Packed
};

CodeTables BuildTables() {
    const RunLevelIndex& codes = RunLevelCodeIndex();
    CodeTables tables;
    for (int run = 0; run < kTableRuns; ++run) {
        for (int level = -kLargestTableLevel; level <= kLargestTableLevel; ++level) {
            if (const VlcCode* code = codes.Find(run, std::abs(level))) {
                const std::uint32_t sign = level < 0 ? 1 : 0;
                tables.runLevel[std::size_t(run * kSignedLevels + level + kLargestTableLevel)] =
                    (std::uint32_t(code->code) << 1 | sign) << 8 | std::uint32_t(code->length + 1);
            }
        }
    }
    for (int size = 0; size < 12; ++size) {
        tables.dcCode[0][size] = Packed(LumaDcSizeTable[size]);
        tables.dcCode[1][size] = Packed(ChromaDcSizeTable[size]);
    }
    tables.escape = Packed(codes.escape);
    tables.endOfBlock = Packed(codes.endOfBlock);
    return tables;
}

const CodeTables& Tables() {
    static const CodeTables tables = BuildTables();
    return tables;
}

void PutRunLevel(WordWriter& writer, const CodeTables& tables, int run, int level) {
    assert(run >= 0 && run <= 62);
    assert(level != 0 && level >= -255 && level <= 255);
    // One unsigned compare each for run < 32 and -40 <= level <= 40.
    const unsigned shifted = unsigned(level + kLargestTableLevel);
    if (unsigned(run) < unsigned(kTableRuns) && shifted < unsigned(kSignedLevels)) {
        if (const std::uint32_t entry = tables.runLevel[std::size_t(run) * kSignedLevels + shifted]) {
            PutBits(writer, entry >> 8, int(entry & 0xFF));
            return;
        }
    }
    // Escape, run, then the level in 8 bits, or in 16 beyond +-127: 20 or 28 bits.
    const std::uint32_t head = (tables.escape >> 8) << 6 | std::uint32_t(run);
    const int headBits = int(tables.escape & 0xFF) + 6;
    const std::uint32_t low = std::uint32_t(level) & 0xFF;
    if (level > 127 || level < -127) {
        PutBits(writer, head << 16 | (level < 0 ? 0x80u : 0u) << 8 | low, headBits + 16);
    } else {
        PutBits(writer, head << 8 | low, headBits + 8);
    }
}

// The mask FastCodeIntraBlock expects with `levels`.
[[maybe_unused]] std::uint64_t NonZeroAcPositions(const CoefficientBlock& levels) {
    std::uint64_t mask = 0;
    for (int i = 1; i < 64; ++i) mask |= std::uint64_t{levels[std::size_t(i)] != 0} << i;
    return mask;
}

}  // namespace

void FastCodeIntraBlock(WordWriter& out, const CoefficientBlock& levels, std::uint64_t nonZeroAc,
                        std::int32_t& predictor, int component) {
    assert(component >= 0 && component <= 2);
    assert(levels[0] >= -128 && levels[0] <= 127);
    // A level missing from the mask would be dropped, a zero in it coded as a pair.
    assert(nonZeroAc == NonZeroAcPositions(levels));
    const CodeTables& tables = Tables();
    // A copy whose address is never taken stays in registers: the byte
    // stores through `next` cannot alias it, as they could the caller's.
    WordWriter writer = out;

    const int difference = levels[0] - predictor;
    // The predictor is 0 or an earlier DC level of the component.
    assert(difference >= -255 && difference <= 255);
    predictor = levels[0];
    const int size = std::bit_width(static_cast<unsigned>(std::abs(difference)));
    const std::uint32_t dc = tables.dcCode[component == 0 ? 0 : 1][size];
    const std::uint32_t field = std::uint32_t(difference >= 0 ? difference : difference + (1 << size) - 1);
    PutBits(writer, (dc >> 8) << size | field, int(dc & 0xFF) + size);

    int last = 0;
    for (std::uint64_t m = nonZeroAc; m != 0; m &= m - 1) {
        const int position = std::countr_zero(m);
        PutRunLevel(writer, tables, position - last - 1, levels[std::size_t(position)]);
        last = position;
    }
    PutBits(writer, tables.endOfBlock >> 8, int(tables.endOfBlock & 0xFF));
    // Field by field: a copy of the whole struct would be read back from
    // the stack before its field stores had landed.
    out.next = writer.next;
    out.window = writer.window;
    out.bits = writer.bits;
}

}  // namespace ruvelo
