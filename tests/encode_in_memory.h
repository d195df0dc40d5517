// Encode in memory: a test picture's whole XQI stream, as the sink received it.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "bit_strings.h"
#include "encoder/encode_picture.h"
#include "test_pictures.h"

namespace ruvelo::testing {

inline std::vector<std::uint8_t> EncodeInMemory(const Picture& picture, int quantiser, float divisor = 1.0f,
                                                const Palette* palette = nullptr) {
    RecordingSink sink;
    BlockCoder coder(sink);
    EXPECT_EQ(EncodePicture(coder, picture.width, picture.height, picture.pixels.data(), divisor, palette, quantiser),
              EncodeStatus::Ok);
    EXPECT_TRUE(FlushOutput(coder.bits));
    return sink.bytes;
}

}  // namespace ruvelo::testing
