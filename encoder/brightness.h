// Brightness: the slider position 0..10 as the single-precision divisor of every colour channel.
#pragma once

namespace ruvelo {

inline constexpr int kMinBrightness = 0;
inline constexpr int kMaxBrightness = 10;
inline constexpr int kDefaultBrightness = 5;

// 2.0 - brightness * 0.1f, formed in double and rounded to float: 2.0 at 0,
// 1.5 at 5, 1.0 at 10 (the nearest floats to 2.0, 1.9, ..., 1.0).
float BrightnessDivisor(int brightness);

}  // namespace ruvelo
