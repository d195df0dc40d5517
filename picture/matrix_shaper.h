// Matrix shaper: Little CMS's 8-bit matrix-shaper transform made with tables of our own, run on whole rows.
#pragma once

#include <lcms2.h>

#include <cstddef>
#include <cstdint>

namespace ruvelo {

// An RGB-to-RGB transform of 8-bit pixels through curves, a matrix and
// curves, in the fixed point Little CMS's own 8-bit matrix shaper uses
// (1.14): the same tables from the same curves, the same sums, so the
// same bytes, without its calls for every pixel.
struct MatrixShaper {
    std::int32_t first[3][256];        // red, green, blue: a level through its curve, in 1.14
    std::int32_t matrix[3][3];         // 1.14
    std::int32_t offset[3];            // 1.14
    std::uint8_t second[3][16384 + 1];  // red, green, blue: 0 .. 1.0 in 1.14 through its curve, as a level
};

// `count` pixels of blue, green, red (and alpha, kept, when `bytesPerPixel` is 4) from `in` into `out`.
void ConvertPixels(const MatrixShaper& shaper, const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                   int bytesPerPixel);

// Little CMS's optimisation for a pipeline of 8-bit RGB pixels that is
// curves, a matrix (or two) and curves into 8-bit RGB: the pipeline
// Little CMS's own optimisation would make, evaluated with `made`'s
// tables; false, `lut` untouched, for any other, which Little CMS then
// optimises as ever. For a plugin of the context (cmsPluginOptimization);
// `made` stays the caller's and must outlive the transform.
bool OptimiseToMatrixShaper(cmsPipeline** lut, const cmsUInt32Number* inputFormat, cmsUInt32Number* outputFormat,
                            cmsUInt32Number* flags, MatrixShaper& made);

}  // namespace ruvelo
