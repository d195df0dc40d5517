// VlcTable: a prefix code read by one look-up on the next few bits.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "decoder/bit_reader.h"

namespace ruvelo {

class VlcTable {
public:
    struct Code {
        const char* bits;  // '0' and '1', spaces ignored: "0000 0011 01"
        int value;
    };

    // The codes must be prefix-free; a table that is not is a programming
    // error and stops the program.
    VlcTable(std::initializer_list<Code> codes);

    // Consumes the code at the reader's position and returns its value;
    // nullopt, with nothing consumed, when the bits start no code.
    std::optional<int> Read(BitReader& reader) const;

private:
    struct Entry {
        std::int32_t value;
        std::uint8_t length;  // 0: no code starts with these bits
    };

    // Codes of up to kShortBits, the common ones, are found in a table that
    // stays in the cache; the full one is looked at only for longer codes.
    static constexpr int kShortBits = 8;

    int maxLength_ = 0;
    std::vector<Entry> entries_;  // indexed by the next maxLength_ bits
    std::vector<Entry> short_;    // indexed by the next kShortBits bits; length 0: look in entries_
};

}  // namespace ruvelo
