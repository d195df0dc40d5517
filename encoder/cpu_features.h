// CPU features: the instruction sets the processor running the encoder offers, asked once per process.
#pragma once

namespace ruvelo {

// What a kernel needs, from none (portable C++) up.
// Avx512 is the foundation with its BW, DQ and VL extensions.
enum class InstructionSet { Portable, Sse2, Ssse3, Avx2, Avx512 };

// True when this processor runs code built for `set`; for AVX2 and AVX-512
// the operating system must also save the YMM or ZMM registers.
bool CpuRuns(InstructionSet set);

}  // namespace ruvelo
