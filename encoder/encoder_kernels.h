// Encoder kernels: every variant of each fast stage built in, and the fastest this processor runs, chosen once.
#pragma once

#include <span>

#include "encoder/block_extract.h"
#include "encoder/colour_band.h"
#include "encoder/cpu_features.h"
#include "encoder/dct_kernels.h"
#include "encoder/quantiser_reciprocals.h"

namespace ruvelo {

// One build of a stage: its name for tests and benchmarks ("scalar",
// "sse2", ...), the instruction set it needs and the function.
template <typename Kernel>
struct KernelVariant {
    const char* name;
    InstructionSet needs;
    Kernel kernel;
};

// The last of `variants` this processor runs: the fastest, as the tables
// list them (the portable first one runs everywhere).
template <typename Kernel>
Kernel FastestVariant(std::span<const KernelVariant<Kernel>> variants) {
    Kernel fastest = variants.front().kernel;
    for (const KernelVariant<Kernel>& variant : variants) {
        if (CpuRuns(variant.needs)) fastest = variant.kernel;
    }
    return fastest;
}

// The variants of each stage, the portable one first and the fastest last.
// Each gives exactly the bytes of the portable one for every input its
// contract allows; the tests hold every one to that.
std::span<const KernelVariant<ColourKernel>> ColourKernelVariants();
std::span<const KernelVariant<BlockKernel>> BlockKernelVariants();
std::span<const KernelVariant<DctKernel>> DctKernelVariants();  // the portable one is ForwardDct itself
std::span<const KernelVariant<QuantiserKernel>> QuantiserKernelVariants();

// A kernel for each stage of the slice encoder.
struct EncoderKernels {
    ColourKernel convertToYCbCr420;
    BlockKernel extractBlockDifference;
    DctKernel forwardDct;
    QuantiserKernel quantizeIntraBlock;
};

// For each stage the last variant this processor runs. Asked once per
// encode, when its SliceSettings are made; the slices use that choice.
EncoderKernels FastestKernels();

}  // namespace ruvelo
