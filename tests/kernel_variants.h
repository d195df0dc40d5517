// Kernel variants in tests: one case per variant built, named after it and skipped where the processor lacks it.
#pragma once

#include <gtest/gtest.h>

#include <ostream>

#include "encoder/encoder_kernels.h"

namespace ruvelo {

// Shown by name, not as the bytes of a function pointer.
template <typename Kernel>
void PrintTo(const KernelVariant<Kernel>& variant, std::ostream* out) {
    *out << variant.name;
}

}  // namespace ruvelo

namespace ruvelo::testing {

// A fixture whose parameter is one variant of a stage.
template <typename Kernel>
class KernelTest : public ::testing::TestWithParam<KernelVariant<Kernel>> {
protected:
    void SetUp() override {
        if (!CpuRuns(this->GetParam().needs)) GTEST_SKIP() << "this processor has no " << this->GetParam().name;
    }

    Kernel TheKernel() const { return this->GetParam().kernel; }
};

}  // namespace ruvelo::testing
