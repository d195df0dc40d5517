#include "decoder/intra_block.h"

#include "decoder/mpeg1_codes.h"
#include "decoder/xqi_error.h"

namespace ruvelo {
namespace {

int ReadDcDifference(BitReader& reader, bool luma) {
    const std::size_t at = reader.ByteOffset();
    const std::optional<int> size = (luma ? LumaDcSizeCodes() : ChromaDcSizeCodes()).Read(reader);
    if (!size) throw XqiError(luma ? "invalid luminance DC size code" : "invalid chrominance DC size code", at);
    if (*size == 0) return 0;
    // A leading 0 marks a negative difference, sent as difference + 2^size - 1.
    const int field = int(reader.Read(*size));
    return field >= (1 << (*size - 1)) ? field : field + 1 - (1 << *size);
}

// The 8- or 16-bit level after an escape's run. Levels that have a shorter
// form, 0 and -256 are no level of the table.
int ReadEscapedLevel(BitReader& reader, std::size_t at) {
    const int first = int(reader.Read(8));
    int level;
    if (first == 0x00) {
        level = int(reader.Read(8));
        if (level < 128) throw XqiError("Invalid escape level", at);
    } else if (first == 0x80) {
        level = int(reader.Read(8)) - 256;
        if (level > -128 || level == -256) throw XqiError("Invalid escape level", at);
    } else {
        level = first < 128 ? first : first - 256;
    }
    return level;
}

// The run/level codes after the DC difference, up to and including the end
// of block; `keep(position, level)` for each coefficient.
template <class Keep>
void ReadRunLevels(BitReader& reader, Keep keep) {
    int position = 0;  // scan position of the last coefficient read
    for (;;) {
        const std::size_t at = reader.ByteOffset();
        const std::optional<int> code = RunLevelCodes().Read(reader);
        if (!code) throw XqiError("Invalid run/level code", at);
        if (*code == kEndOfBlock) return;
        int run;
        int level;
        if (*code == kRunLevelEscape) {
            run = int(reader.Read(6));
            level = ReadEscapedLevel(reader, at);
        } else {
            run = *code / 256;
            level = reader.Read(1) != 0 ? -(*code % 256) : *code % 256;
        }
        position += run + 1;
        if (position > 63) throw XqiError("Run past the end of the block", at);
        keep(position, level);
    }
}

}  // namespace

IntraBlockLevels ReadIntraBlock(BitReader& reader, bool luma) {
    IntraBlockLevels block;
    block.dcDifference = ReadDcDifference(reader, luma);
    ReadRunLevels(reader, [&block](int position, int level) { block.levels[kZigzagOrder[std::size_t(position)]] = level; });
    return block;
}

int SkipIntraBlock(BitReader& reader, bool luma) {
    const int dcDifference = ReadDcDifference(reader, luma);
    ReadRunLevels(reader, [](int, int) {});
    return dcDifference;
}

}  // namespace ruvelo
