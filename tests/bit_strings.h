// Bit strings for tests: what a BitWriter wrote, as "0101...", including bits still pending.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "encoder/bit_writer.h"

namespace ruvelo::testing {

// Keeps every Write call: its size and its bytes.
class RecordingSink final : public ByteSink {
public:
    bool Write(const std::uint8_t* data, std::size_t count) override {
        writeSizes.push_back(count);
        bytes.insert(bytes.end(), data, data + count);
        return acceptWrites;
    }

    std::vector<std::size_t> writeSizes;
    std::vector<std::uint8_t> bytes;
    bool acceptWrites = true;
};

inline std::string ToBitString(const std::vector<std::uint8_t>& bytes, std::uint32_t pending, int pendingBits) {
    std::string bits;
    for (std::uint8_t byte : bytes) {
        for (int b = 7; b >= 0; --b) bits += (byte >> b) & 1 ? '1' : '0';
    }
    for (int b = pendingBits - 1; b >= 0; --b) bits += (pending >> b) & 1 ? '1' : '0';
    return bits;
}

// Runs `write` on a fresh writer and returns every bit it produced.
inline std::string BitsWrittenBy(const std::function<void(BitWriter&)>& write) {
    RecordingSink sink;
    BitWriter writer(sink);
    ResetOutput(writer);
    write(writer);
    FlushOutput(writer);
    return ToBitString(sink.bytes, writer.accumulator, writer.pendingBits);
}

// "000001 000001 00010011" -> "00000100000100010011"
inline std::string Bits(std::string spaced) {
    std::erase(spaced, ' ');
    return spaced;
}

}  // namespace ruvelo::testing
