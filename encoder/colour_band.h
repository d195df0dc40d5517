// Colour band: ConvertToYCbCr420's bytes for a band of rows, with the brightness scaling looked up.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "encoder/cpu_features.h"

namespace ruvelo {

// ConvertToYCbCr420 scales every channel value v to trunc(v * (1 / divisor));
// with only 256 values, the results are worked out once per divisor.
struct ColourScale {
    std::array<std::uint8_t, 256> scaled;
    // When not 0: scaled[v] = (v * multiplier) >> 16 for every v, which
    // lets a vector kernel scale eight channel values at once; 65536 when
    // the scaling keeps every value. Of the floats 1..2 only 1.53125 has
    // no such multiplier.
    std::uint32_t multiplier;
};

// Precondition: 1.0 <= divisor <= 2.0.
ColourScale MakeColourScale(float divisor);

// What ConvertToYCbCr420 writes for these rows, with the planes' own
// strides (width, width / 2, width / 2); source row i starts at
// source + i * sourceStride (negative for rows stored bottom up).
// Preconditions: width and rows positive and even.
using ColourKernel = void (*)(std::uint8_t* yPlane, std::uint8_t* cbPlane, std::uint8_t* crPlane,
                              const std::uint8_t* source, std::ptrdiff_t sourceStride, int width, int rows,
                              const ColourScale& scale);

void FastConvertToYCbCr420Scalar(std::uint8_t* yPlane, std::uint8_t* cbPlane, std::uint8_t* crPlane,
                                 const std::uint8_t* source, std::ptrdiff_t sourceStride, int width, int rows,
                                 const ColourScale& scale);

// `pairs` 2x2 blocks of two source rows: 2 * pairs Y samples in each row
// and `pairs` Cb and Cr samples.
void ConvertPixelPairs(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* yTop, std::uint8_t* yBottom,
                       std::uint8_t* cb, std::uint8_t* cr, int pairs, const ColourScale& scale);

#if defined(RUVELO_SSE_KERNELS)
// Sixteen pixels at a time where scale.multiplier is not 0, the scalar
// kernel's steps where it is.
void FastConvertToYCbCr420Ssse3(std::uint8_t* yPlane, std::uint8_t* cbPlane, std::uint8_t* crPlane,
                                const std::uint8_t* source, std::ptrdiff_t sourceStride, int width, int rows,
                                const ColourScale& scale);
#endif
#if defined(__x86_64__)
// The same, 32 pixels at a time; below 32 pixels the scalar kernel's steps.
void FastConvertToYCbCr420Avx2(std::uint8_t* yPlane, std::uint8_t* cbPlane, std::uint8_t* crPlane,
                               const std::uint8_t* source, std::ptrdiff_t sourceStride, int width, int rows,
                               const ColourScale& scale);
// The same, 64 pixels at a time; below 64 pixels the AVX2 kernel's steps.
void FastConvertToYCbCr420Avx512(std::uint8_t* yPlane, std::uint8_t* cbPlane, std::uint8_t* crPlane,
                                 const std::uint8_t* source, std::ptrdiff_t sourceStride, int width, int rows,
                                 const ColourScale& scale);
#endif

}  // namespace ruvelo
