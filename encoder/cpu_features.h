// CPU features: the instruction sets the processor running the encoder offers, asked once per process.
#pragma once

namespace ruvelo {

// What a kernel needs, from none (portable C++) up.
enum class InstructionSet { Portable, Sse2, Ssse3, Avx2 };

// True when this processor runs code built for `set`; for AVX2 the
// operating system must also save the YMM registers.
bool CpuRuns(InstructionSet set);

}  // namespace ruvelo
