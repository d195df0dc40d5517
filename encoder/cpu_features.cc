#include "cpu_features.h"

namespace ruvelo {

bool CpuHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
    // GCC's check includes the operating system's saving of the YMM registers.
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    return hasAvx2;
#else
    return false;
#endif
}

}  // namespace ruvelo
