// Encode in memory: a test picture's whole XQI stream, as the sink received it.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "tests/bit_strings.h"
#include "encoder/encode_picture.h"
#include "tests/test_pictures.h"

namespace ruvelo::testing {

// EncodePictureBands of a picture held whole in memory.
inline EncodeStatus EncodeWholePicture(BitWriter& bits, const Picture& picture, float divisor, const Palette* palette,
                                       int quantiser, int threads = 0) {
    MemoryBands bands(RowsOf(picture));
    return EncodePictureBands(bits, picture.width, picture.height, bands, divisor, palette, quantiser, threads);
}

inline std::vector<std::uint8_t> EncodeInMemory(const Picture& picture, int quantiser, float divisor = 1.0f,
                                                const Palette* palette = nullptr) {
    RecordingSink sink;
    BitWriter bits(sink);
    EXPECT_EQ(EncodeWholePicture(bits, picture, divisor, palette, quantiser), EncodeStatus::Ok);
    EXPECT_TRUE(FlushOutput(bits));
    return sink.bytes;
}

}  // namespace ruvelo::testing
