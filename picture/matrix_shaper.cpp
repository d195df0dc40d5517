#include "picture/matrix_shaper.h"

#include <lcms2_plugin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ruvelo {
namespace {

// Little CMS's own roundings, which the tables must repeat to the bit.
std::int32_t ToFixed14(double value) { return std::int32_t(std::floor(value * 16384.0 + 0.5)); }

// A value in 0 .. 65535.5 rounded down, as Little CMS's fast floor does it:
// through 16.16 fixed point in a double's low bits.
std::uint16_t QuickFloorWord(double value) {
    const double shifted = value - 32767.0 + 68719476736.0 * 1.5;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &shifted, sizeof bits);
    return std::uint16_t(std::int32_t(std::uint32_t(bits)) >> 16) + 32767u;
}

std::uint16_t SaturateWord(double value) {
    value += 0.5;
    if (value <= 0) return 0;
    if (value >= 65535.0) return 0xFFFF;
    return QuickFloorWord(value);
}

std::uint8_t WordToByte(std::uint32_t word) { return std::uint8_t(((word * 65281u + 8388608u) >> 24) & 0xFFu); }

void FillFirst(std::int32_t* table, cmsToneCurve* curve) {
    for (int i = 0; i < 256; ++i) {
        const float value = cmsEvalToneCurveFloat(curve, float(i / 255.0));
        table[i] = value < 131072.0 ? ToFixed14(value) : 0x7FFFFFFF;
    }
}

void FillSecond(std::uint8_t* table, cmsToneCurve* curve) {
    for (int i = 0; i <= 16384; ++i) {
        float value = cmsEvalToneCurveFloat(curve, float(i / 16384.0));
        if (value < 0) value = 0;
        if (value > 1.0) value = 1.0;
        table[i] = WordToByte(SaturateWord(value * 65535.0));
    }
}

// One channel's matrix row over a pixel's shaped red, green and blue, to
// an index of its second table. The sums wrap as Little CMS's 32-bit ones do.
int SecondIndex(const MatrixShaper& shaper, int channel, std::int32_t r, std::int32_t g, std::int32_t b) {
    const std::int32_t* row = shaper.matrix[channel];
    const std::uint32_t sum = std::uint32_t(row[0]) * std::uint32_t(r) + std::uint32_t(row[1]) * std::uint32_t(g) +
                              std::uint32_t(row[2]) * std::uint32_t(b) + std::uint32_t(shaper.offset[channel]) + 0x2000u;
    const std::int32_t value = std::int32_t(sum) >> 14;
    return value < 0 ? 0 : value > 16384 ? 16384 : value;
}

// The pipeline's own evaluation, for any caller of the transform: 8-bit
// levels in (as Little CMS widens them, a << 8 | a), words of the output levels out.
void Evaluate16(const cmsUInt16Number in[], cmsUInt16Number out[], const void* data) {
    const auto& shaper = *static_cast<const MatrixShaper*>(data);
    const std::int32_t r = shaper.first[0][in[0] & 0xFF];
    const std::int32_t g = shaper.first[1][in[1] & 0xFF];
    const std::int32_t b = shaper.first[2][in[2] & 0xFF];
    for (int c = 0; c < 3; ++c) out[c] = cmsUInt16Number(shaper.second[c][SecondIndex(shaper, c, r, g, b)] * 257u);
}

// Whether two curves give the same value for every input: both one
// segment of the same parametric formula with the same parameters, as an
// RGB profile's three curves mostly are (sRGB's, reversed, on the way out).
bool SameFormula(const cmsToneCurve* a, const cmsToneCurve* b) {
    const cmsInt32Number type = cmsGetToneCurveParametricType(a);
    if (type == 0 || type != cmsGetToneCurveParametricType(b)) return false;
    const cmsFloat64Number* first = cmsGetToneCurveParams(a);
    const cmsFloat64Number* second = cmsGetToneCurveParams(b);
    constexpr int kParameters = 10;  // what a segment holds, the unused ones zero
    return first != nullptr && second != nullptr && std::equal(first, first + kParameters, second);
}

void* Keep(cmsContext, const void* data) { return const_cast<void*>(data); }
void Leave(cmsContext, void*) {}

}  // namespace

void ConvertPixels(const MatrixShaper& shaper, const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                   int bytesPerPixel) {
    // The sums' terms in locals: stores through bytes could otherwise be
    // taken to change them, and they would be read again for every pixel.
    std::uint32_t m[3][3];
    std::uint32_t add[3];
    for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < 3; ++k) m[c][k] = std::uint32_t(shaper.matrix[c][k]);
        add[c] = std::uint32_t(shaper.offset[c]) + 0x2000u;
    }
    const std::int32_t* firstRed = shaper.first[0];
    const std::int32_t* firstGreen = shaper.first[1];
    const std::int32_t* firstBlue = shaper.first[2];
    const std::uint8_t* secondRed = shaper.second[0];
    const std::uint8_t* secondGreen = shaper.second[1];
    const std::uint8_t* secondBlue = shaper.second[2];
    const auto index = [](std::uint32_t sum) {
        const std::int32_t value = std::int32_t(sum) >> 14;
        return value < 0 ? 0 : value > 16384 ? 16384 : value;
    };
    const std::size_t step = std::size_t(bytesPerPixel);
    for (std::size_t i = 0; i < count; ++i, in += step, out += step) {
        const std::uint32_t r = std::uint32_t(firstRed[in[2]]);
        const std::uint32_t g = std::uint32_t(firstGreen[in[1]]);
        const std::uint32_t b = std::uint32_t(firstBlue[in[0]]);
        const std::uint8_t alpha = step == 4 ? in[3] : 0;
        const std::uint8_t red = secondRed[index(m[0][0] * r + m[0][1] * g + m[0][2] * b + add[0])];
        const std::uint8_t green = secondGreen[index(m[1][0] * r + m[1][1] * g + m[1][2] * b + add[1])];
        const std::uint8_t blue = secondBlue[index(m[2][0] * r + m[2][1] * g + m[2][2] * b + add[2])];
        out[0] = blue;
        out[1] = green;
        out[2] = red;
        if (step == 4) out[3] = alpha;
    }
}

bool OptimiseToMatrixShaper(cmsPipeline** lut, const cmsUInt32Number* inputFormat, cmsUInt32Number* outputFormat,
                            cmsUInt32Number* flags, MatrixShaper& made) {
    if (T_CHANNELS(*inputFormat) != 3 || T_CHANNELS(*outputFormat) != 3) return false;
    if (T_BYTES(*inputFormat) != 1 || T_BYTES(*outputFormat) != 1 || T_FLOAT(*inputFormat) || T_FLOAT(*outputFormat)) {
        return false;
    }
    cmsPipeline* source = *lut;
    cmsStage* curves1 = nullptr;
    cmsStage* matrix1 = nullptr;
    cmsStage* matrix2 = nullptr;
    cmsStage* curves2 = nullptr;
    cmsMAT3 product;
    const cmsFloat64Number* offset = nullptr;
    if (cmsPipelineCheckAndRetreiveStages(source, 4, cmsSigCurveSetElemType, cmsSigMatrixElemType,
                                          cmsSigMatrixElemType, cmsSigCurveSetElemType, &curves1, &matrix1, &matrix2,
                                          &curves2)) {
        const auto* first = static_cast<const _cmsStageMatrixData*>(cmsStageData(matrix1));
        const auto* second = static_cast<const _cmsStageMatrixData*>(cmsStageData(matrix2));
        if (first->Offset != nullptr) return false;
        _cmsMAT3per(&product, reinterpret_cast<const cmsMAT3*>(second->Double),
                    reinterpret_cast<const cmsMAT3*>(first->Double));
        offset = second->Offset;
    } else if (cmsPipelineCheckAndRetreiveStages(source, 3, cmsSigCurveSetElemType, cmsSigMatrixElemType,
                                                 cmsSigCurveSetElemType, &curves1, &matrix1, &curves2)) {
        const auto* only = static_cast<const _cmsStageMatrixData*>(cmsStageData(matrix1));
        std::memcpy(&product, only->Double, sizeof product);
        offset = only->Offset;
    } else {
        return false;
    }
    // An identity matrix leaves only curves, which Little CMS joins its own way.
    if (_cmsMAT3isIdentity(&product) && offset == nullptr) return false;

    const cmsContext context = cmsGetPipelineContextID(source);
    cmsPipeline* result = cmsPipelineAlloc(context, cmsPipelineInputChannels(source), cmsPipelineOutputChannels(source));
    if (result == nullptr) return false;
    if (!cmsPipelineInsertStage(result, cmsAT_BEGIN, cmsStageDup(curves1)) ||
        !cmsPipelineInsertStage(result, cmsAT_END,
                                cmsStageAllocMatrix(context, 3, 3, reinterpret_cast<const cmsFloat64Number*>(&product),
                                                    offset)) ||
        !cmsPipelineInsertStage(result, cmsAT_END, cmsStageDup(curves2))) {
        cmsPipelineFree(result);
        return false;
    }
    auto* shaped = static_cast<_cmsStageToneCurvesData*>(cmsStageData(curves1));
    auto* levels = static_cast<_cmsStageToneCurvesData*>(cmsStageData(curves2));
    for (int c = 0; c < 3; ++c) {
        // A channel whose curve an earlier one shares takes its table: each
        // second table takes 16385 evaluations of the curve, a power each.
        FillFirst(made.first[c], shaped->TheCurves[c]);
        int same = 0;
        while (same < c && !SameFormula(levels->TheCurves[same], levels->TheCurves[c])) ++same;
        if (same < c) {
            std::memcpy(made.second[c], made.second[same], sizeof made.second[c]);
        } else {
            FillSecond(made.second[c], levels->TheCurves[c]);
        }
        for (int k = 0; k < 3; ++k) made.matrix[c][k] = ToFixed14(product.v[c].n[k]);
        made.offset[c] = offset == nullptr ? 0 : ToFixed14(offset[c]);
    }
    // As Little CMS's own: no cache, and the output words taken by their low byte.
    *flags |= cmsFLAGS_NOCACHE;
    *outputFormat |= OPTIMIZED_SH(1);
    _cmsPipelineSetOptimizationParameters(result, Evaluate16, &made, Leave, Keep);
    cmsPipelineFree(source);
    *lut = result;
    return true;
}

}  // namespace ruvelo
