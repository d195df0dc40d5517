#include "encoder/brightness.h"

namespace ruvelo {

float BrightnessDivisor(int brightness) {
    // The tenth is the float 0x3DCCCCCD; widening it before the product is
    // what makes 1.7 come out as 0x3FD9999A rather than the double's nearest.
    constexpr float kTenth = 0.1f;
    return static_cast<float>(2.0 - double(brightness) * double(kTenth));
}

}  // namespace ruvelo
