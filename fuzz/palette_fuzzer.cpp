// libFuzzer target: a palette file of any bytes gives its first 16 little-endian words, or CannotRead when shorter.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "io/palette_file.h"
#include "fuzz/memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Static, so one descriptor serves each run and Hold replaces the previous input's bytes.
    static ruvelo::fuzz::MemoryFile file;
    file.Hold(data, size);
    const ruvelo::PaletteReadResult read = ruvelo::ReadPaletteFile(file.Path());

    // 16 words of 4 bytes: 63 bytes must be refused, while 64 or more must read, with bytes past
    // the 64th ignored.
    if (size < 64) {
        if (read.status != ruvelo::PaletteReadResult::Status::CannotRead) std::abort();
        return 0;
    }
    if (read.status != ruvelo::PaletteReadResult::Status::Ok) std::abort();
    for (std::size_t i = 0; i < read.words.size(); ++i) {
        // Built by shifts, whatever the host's byte order: 78 56 34 12 gives 0x12345678.
        const std::uint8_t* b = data + 4 * i;
        const std::uint32_t expected = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 |
                                       std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
        if (read.words[i] != expected) std::abort();
    }
    return 0;
}
