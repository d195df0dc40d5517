#include "decoder/vlc_table.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "decoder/xqi_error.h"

namespace ruvelo {
namespace {

std::string Digits(const char* bits) {
    std::string digits;
    for (const char* c = bits; *c != '\0'; ++c) {
        if (*c == '0' || *c == '1') digits += *c;
    }
    return digits;
}

[[noreturn]] void BadTable(const char* bits) {
    std::fprintf(stderr, "VlcTable: code %s overlaps another\n", bits);
    std::abort();
}

}  // namespace

VlcTable::VlcTable(std::initializer_list<Code> codes) {
    for (const Code& code : codes) maxLength_ = std::max(maxLength_, int(Digits(code.bits).size()));
    entries_.assign(std::size_t{1} << maxLength_, Entry{0, 0});
    for (const Code& code : codes) {
        const std::string digits = Digits(code.bits);
        const int length = int(digits.size());
        const std::size_t prefix = std::stoul(digits, nullptr, 2);
        // Every index whose leading bits are this code.
        const std::size_t span = std::size_t{1} << (maxLength_ - length);
        for (std::size_t i = prefix * span; i < (prefix + 1) * span; ++i) {
            if (entries_[i].length != 0) BadTable(code.bits);
            entries_[i] = Entry{code.value, std::uint8_t(length)};
        }
    }
    if (maxLength_ <= kShortBits) return;
    short_.assign(std::size_t{1} << kShortBits, Entry{0, 0});
    for (std::size_t i = 0; i < short_.size(); ++i) {
        const Entry& entry = entries_[i << (maxLength_ - kShortBits)];
        if (entry.length <= kShortBits) short_[i] = entry;
    }
}

std::optional<int> VlcTable::Read(BitReader& reader) const {
    if (!short_.empty()) {
        const Entry& entry = short_[reader.Peek(kShortBits)];
        if (entry.length != 0) {
            reader.Skip(entry.length);  // throws when the code is cut off by the end
            return entry.value;
        }
    }
    const Entry& entry = entries_[reader.Peek(maxLength_)];
    if (entry.length == 0) {
        // Past the end Peek reads zeros, which need not form a code.
        if (reader.BitsLeft() < std::uint64_t(maxLength_)) {
            throw XqiError::CutShort(reader.Bytes().size());
        }
        return std::nullopt;
    }
    reader.Skip(entry.length);  // throws when the code is cut off by the end
    return entry.value;
}

}  // namespace ruvelo
