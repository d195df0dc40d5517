#include "encoder/band_source.h"

#include <cassert>
#include <cstring>

namespace ruvelo {

const std::uint8_t* MemoryBands::Band(int band, std::uint8_t* scratch) {
    assert(band >= 0 && 16 * std::int64_t(band) + 16 <= rows_.height);  // rows the picture has
    const std::size_t rowBytes = 3 * std::size_t(rows_.width);
    const std::uint8_t* first = rows_.top + 16 * std::ptrdiff_t(band) * rows_.stride;
    if (rows_.stride == std::ptrdiff_t(rowBytes)) return first;  // already laid out as a band
    for (int r = 0; r < 16; ++r) std::memcpy(scratch + rowBytes * std::size_t(r), first + r * rows_.stride, rowBytes);
    return scratch;
}

}  // namespace ruvelo
