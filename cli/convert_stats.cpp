#include "cli/convert_stats.h"

#include <cmath>
#include <cstdio>

#include "decoder/plane_psnr.h"
#include "decoder/xqi_decoder.h"
#include "encoder/coefficient_block.h"
#include "encoder/colour_convert.h"
#include "io/xqi_file_bytes.h"

namespace ruvelo::cli {
namespace {

std::string Decibels(double psnr) {
    if (std::isinf(psnr)) return "inf";
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", psnr);
    return text;
}

}  // namespace

std::string DescribeConversion(const std::filesystem::path& xqi, const BgrPixels& input, float divisor) {
    const Result<std::vector<std::uint8_t>> read = ReadXqiFileBytes(xqi);
    if (!read.Ok()) return "no statistics: " + read.Error();
    return DescribeConversion(read.Value(), input, divisor);
}

std::string DescribeConversion(std::span<const std::uint8_t> stream, const BgrPixels& input, float divisor,
                               const std::string& lead) {
    const Result<DecodedXqi> decoded = DecodeXqi(stream);
    if (!decoded.Ok()) return "no statistics: " + decoded.Error();

    PlaneSet original(input.width, input.height);
    ConvertToYCbCr420(original.Y(), original.Cb(), original.Cr(), input.pixels.data(), input.width, input.height,
                      divisor);
    const PlanePsnr psnr =
        ComparePlanes(decoded->planes, {original.Y(), original.LumaSize()}, {original.Cb(), original.ChromaSize()},
                      {original.Cr(), original.ChromaSize()});
    char sizes[96];
    std::snprintf(sizes, sizeof sizes, "%zu bytes, %.3f bits per pixel, ", stream.size(),
                  8.0 * double(stream.size()) / (double(input.width) * double(input.height)));
    return lead + sizes + "PSNR Y " + Decibels(psnr.y) + " Cb " + Decibels(psnr.cb) + " Cr " + Decibels(psnr.cr) +
           " all " + Decibels(psnr.all) + " dB";
}

}  // namespace ruvelo::cli
