// Whole XQI streams pinned by size and hash: any change to a byte of the
// encoder's output fails here. The same file is built against the encoder
// compiled for this machine's own instruction set, which must agree.
#include <gtest/gtest.h>

#include "tests/bit_strings.h"
#include "tests/encode_in_memory.h"
#include "encoder/brightness.h"
#include "encoder/encode_picture.h"
#include "tests/test_names.h"
#include "tests/test_pictures.h"

namespace ruvelo {
namespace {

// 64-bit FNV-1a: each byte is XORed in before the multiply, and the product wraps modulo 2^64, as
// unsigned arithmetic does. Byte order counts, and empty input gives the starting constant back.
std::uint64_t Fnv1a(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t hash = 0xcbf29ce484222325;
    for (std::uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001b3;
    return hash;
}

enum class Content { Scene, Noise };

struct GoldenCase {
    const char* name;
    Content content;
    int width;
    int height;
    int quantiser;
    int brightness;
    // Whether the encoder is handed the test's palette or a null pointer.
    bool palette;
    std::size_t size;
    std::uint64_t hash;
};

class GoldenStreams : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenStreams, AreUnchanged) {
    const GoldenCase& c = GetParam();
    const testing::Picture picture =
        c.content == Content::Scene ? testing::Scene(c.width, c.height) : testing::Noise(c.width, c.height, 11);
    Palette palette;
    // The low three bytes of an entry all equal its index and the top byte is the index XOR 0xA5,
    // so entry 3 is 0xA6030303.
    for (std::uint32_t i = 0; i < 16; ++i) palette[i] = 0x01010101u * i ^ 0xA5000000u;
    testing::RecordingSink sink;
    BitWriter bits(sink);
    const float divisor = BrightnessDivisor(c.brightness);
    // A failed encode ends the test here, before its partial output could be reported as a changed
    // hash.
    ASSERT_EQ(testing::EncodeWholePicture(bits, picture, divisor, c.palette ? &palette : nullptr, c.quantiser),
              EncodeStatus::Ok);
    // Must come before the checks, which read the sink and not the writer.
    FlushOutput(bits);
    EXPECT_EQ(sink.bytes.size(), c.size);
    // A mismatch prints the new hash in hex, the form the table below uses.
    EXPECT_EQ(Fnv1a(sink.bytes), c.hash) << std::hex << "0x" << Fnv1a(sink.bytes);
}

// Row names repeat their settings: q6_b5 is quantiser 6, brightness 5.
INSTANTIATE_TEST_SUITE_P(
    Pictures, GoldenStreams,
    ::testing::Values(GoldenCase{"scene_q2_b10", Content::Scene, 176, 144, 2, 10, false, 28430, 0xbdf9ec6ebf928e04},
                      GoldenCase{"scene_q6_b5", Content::Scene, 176, 144, 6, 5, false, 10690, 0xd04f5bae767cf34f},
                      GoldenCase{"scene_q62_b0_palette", Content::Scene, 176, 144, 62, 0, true, 721, 0x5655e4747fcb8fea},
                      GoldenCase{"scene_q31_b7_wide", Content::Scene, 1024, 32, 31, 7, false, 3697, 0x933adecdf24d5270},
                      GoldenCase{"noise_q2_b10", Content::Noise, 64, 48, 2, 10, false, 5764, 0x87ae79b5ad916235},
                      GoldenCase{"noise_q13_b3_palette", Content::Noise, 96, 64, 13, 3, true, 2733, 0x101d5d49a83b6c3b}),
    testing::NamedBy(&GoldenCase::name));

}  // namespace
}  // namespace ruvelo
