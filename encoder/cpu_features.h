// CPU features: the instruction sets the processor running the encoder offers, asked once per process.
#pragma once

// The SSE2 and SSSE3 kernels are built for x86-64, and for WebAssembly's
// 128-bit vectors, onto which the compiler's SSE headers map each intrinsic
// (the AVX2 ones are x86-64's alone).
#if defined(__x86_64__) || defined(__wasm_simd128__)
#define RUVELO_SSE_KERNELS 1
#endif

namespace ruvelo {

// What a kernel needs, from none (portable C++) up; WebAssembly's 128-bit
// vectors last, for kernels written for them alone.
// Avx512 is the foundation with its BW, DQ and VL extensions.
enum class InstructionSet { Portable, Sse2, Ssse3, Avx2, Avx512, WasmSimd128 };

// True when this processor runs code built for `set`; for AVX2 and AVX-512
// the operating system must also save the YMM or ZMM registers.
bool CpuRuns(InstructionSet set);

}  // namespace ruvelo
