// CPU features: what the processor running the encoder offers, asked once per process.
#pragma once

namespace ruvelo {

// True when the processor and the operating system support AVX2.
bool CpuHasAvx2();

}  // namespace ruvelo
