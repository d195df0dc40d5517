/*
 * Lists the kernel variants of the four encoder stages in tables and picks from them the set an
 * encode uses. The preprocessor conditions decide which rows are built, and FastestVariant then
 * takes the last row the processor runs, so a row's place in its table is its rank. The scalar row
 * stands first and outside the conditions, because FastestVariant starts from it.
 */
#include "encoder/encoder_kernels.h"

#include "encoder/dct.h"

namespace ruvelo {
namespace {

using enum InstructionSet;

// The first x86 row needs SSSE3, not SSE2 as in the other tables: a processor with SSE2 alone
// converts colours with the scalar kernel.
constexpr KernelVariant<ColourKernel> kColourKernels[] = {
    {"scalar", Portable, &FastConvertToYCbCr420Scalar},
#if defined(RUVELO_SSE_KERNELS)
    {"ssse3", Ssse3, &FastConvertToYCbCr420Ssse3},
#endif
#if defined(__x86_64__)
    {"avx2", Avx2, &FastConvertToYCbCr420Avx2},
    {"avx512", Avx512, &FastConvertToYCbCr420Avx512},
#endif
};

constexpr KernelVariant<BlockKernel> kBlockKernels[] = {
    {"scalar", Portable, &FastExtractBlockDifferenceScalar},
#if defined(RUVELO_SSE_KERNELS)
    {"sse2", Sse2, &FastExtractBlockDifferenceSse2},
#endif
};

// ForwardDct evaluates its sums in the order the vector kernels do, so it
// is their portable twin as well as the definition.
constexpr KernelVariant<DctKernel> kDctKernels[] = {
    {"scalar", Portable, &ForwardDct},
#if defined(RUVELO_SSE_KERNELS)
    {"sse2", Sse2, &FastForwardDctSse2},
#endif
#if defined(__x86_64__)
    {"avx2", Avx2, &FastForwardDctAvx2},
    {"avx512", Avx512, &FastForwardDctAvx512},
#endif
#if defined(__wasm_simd128__)
    {"wasm", WasmSimd128, &FastForwardDctWasm},
#endif
};

// avx512 must stay below avx2, or a processor that runs both would get the narrower kernel.
constexpr KernelVariant<QuantiserKernel> kQuantiserKernels[] = {
    {"scalar", Portable, &FastQuantizeIntraBlockScalar},
#if defined(RUVELO_SSE_KERNELS)
    {"sse2", Sse2, &FastQuantizeIntraBlockSse2},
#endif
#if defined(__x86_64__)
    {"avx2", Avx2, &FastQuantizeIntraBlockAvx2},
    {"avx512", Avx512, &FastQuantizeIntraBlockAvx512},
#endif
};

}  // namespace

std::span<const KernelVariant<ColourKernel>> ColourKernelVariants() { return kColourKernels; }
std::span<const KernelVariant<BlockKernel>> BlockKernelVariants() { return kBlockKernels; }
std::span<const KernelVariant<DctKernel>> DctKernelVariants() { return kDctKernels; }
std::span<const KernelVariant<QuantiserKernel>> QuantiserKernelVariants() { return kQuantiserKernels; }

// The initialisers follow the field order of EncoderKernels.
EncoderKernels FastestKernels() {
    return {FastestVariant(ColourKernelVariants()), FastestVariant(BlockKernelVariants()),
            FastestVariant(DctKernelVariants()), FastestVariant(QuantiserKernelVariants())};
}

}  // namespace ruvelo
