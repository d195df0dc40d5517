// The kernel choice: the fastest variant the processor runs, and slices coded by the portable variants alike.
#include "encoder/encoder_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "encoder/brightness.h"
#include "encoder/quantiser.h"
#include "encoder/slice_encoder.h"

namespace ruvelo {
namespace {

#if defined(__x86_64__)
TEST(FastestKernels, AreTheLastVariantsThisProcessorRuns) {
    const EncoderKernels chosen = FastestKernels();
    const bool ssse3 = CpuRuns(InstructionSet::Ssse3);
    const bool avx2 = CpuRuns(InstructionSet::Avx2);
    const bool avx512 = CpuRuns(InstructionSet::Avx512);
    EXPECT_EQ(chosen.convertToYCbCr420, avx512  ? &FastConvertToYCbCr420Avx512
                                        : avx2  ? &FastConvertToYCbCr420Avx2
                                        : ssse3 ? &FastConvertToYCbCr420Ssse3
                                                : &FastConvertToYCbCr420Scalar);
    EXPECT_EQ(chosen.extractBlockDifference, &FastExtractBlockDifferenceSse2);
    EXPECT_EQ(chosen.forwardDct, avx512 ? &FastForwardDctAvx512 : avx2 ? &FastForwardDctAvx2 : &FastForwardDctSse2);
    EXPECT_EQ(chosen.quantizeIntraBlock, avx512 ? &FastQuantizeIntraBlockAvx512
                                         : avx2 ? &FastQuantizeIntraBlockAvx2
                                                : &FastQuantizeIntraBlockSse2);
}
#endif

// Every stage's first variant: what a processor with no vector unit runs.
EncoderKernels PortableKernels() {
    return {ColourKernelVariants().front().kernel, BlockKernelVariants().front().kernel,
            DctKernelVariants().front().kernel, QuantiserKernelVariants().front().kernel};
}

TEST(PortableKernels, CodeTheSlicesTheChosenOnesCode) {
    constexpr int kWidth = 1040;  // 65 macroblocks: vector steps and their scalar tails
    std::mt19937 random(9);
    std::vector<std::uint8_t> band(3 * kWidth * 16);
    for (std::size_t i = 0; i < band.size(); ++i) {
        // Noise over smooth shading, so levels range from escapes to long zero runs.
        band[i] = std::uint8_t(i % 3 == 2 ? random() : (i / 3) % kWidth / 5 + random() % 8);
    }
    // The last divisor has no exact 16-bit multiplier.
    for (float divisor : {BrightnessDivisor(kMaxBrightness), BrightnessDivisor(kDefaultBrightness), 1.53125f}) {
        for (int quantiser : {kMinQuantiser, kDefaultQuantiser, kMaxQuantiser}) {
            const SliceSettings chosen(kWidth, divisor, quantiser);
            const SliceSettings portable(kWidth, divisor, quantiser, PortableKernels());
            std::vector<std::uint8_t> expected(SliceBufferBytes(kWidth / 16));
            std::vector<std::uint8_t> got(expected.size());
            SliceEncoder encoder(kWidth);
            const std::size_t expectedSize = encoder.Encode(chosen, band.data(), 3, expected.data());
            const std::size_t size = encoder.Encode(portable, band.data(), 3, got.data());
            ASSERT_EQ(size, expectedSize) << "divisor " << divisor << " quantiser " << quantiser;
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + std::ptrdiff_t(size), expected.begin()))
                << "divisor " << divisor << " quantiser " << quantiser;
        }
    }
}

}  // namespace
}  // namespace ruvelo
