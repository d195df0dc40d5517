#include "encoder/cpu_features.h"

namespace ruvelo {

bool CpuRuns(InstructionSet set) {
#if defined(__x86_64__)
    // GCC's checks include the operating system's saving of the YMM and ZMM registers.
    static const bool hasSsse3 = __builtin_cpu_supports("ssse3");
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    static const bool hasAvx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                  __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
    switch (set) {
    case InstructionSet::Portable:
    case InstructionSet::Sse2: return true;  // part of x86-64
    case InstructionSet::Ssse3: return hasSsse3;
    case InstructionSet::Avx2: return hasAvx2;
    case InstructionSet::Avx512: return hasAvx512;
    case InstructionSet::WasmSimd128: return false;
    }
    return false;
#elif defined(__wasm_simd128__)
    // A module with 128-bit vectors loads only where the engine runs them.
    return set == InstructionSet::Portable || set == InstructionSet::Sse2 || set == InstructionSet::Ssse3 ||
           set == InstructionSet::WasmSimd128;
#else
    return set == InstructionSet::Portable;
#endif
}

}  // namespace ruvelo
