/*
 * Decodes a finished XQI stream and describes its size and its distance from the encoder's planes
 * in one line of text. The file form reads the bytes and passes them to the in-memory form, which
 * makes the planes again from the pixels; the third form is handed planes that were kept. Both
 * ways end in Describe. A failed read or decode comes back as text too, starting with 'no
 * statistics'.
 */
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

// Against the planes the encoder coded, width x height Y then Cb and Cr.
std::string Describe(std::span<const std::uint8_t> stream, int width, int height, std::span<const std::uint8_t> y,
                     std::span<const std::uint8_t> cb, std::span<const std::uint8_t> cr, const std::string& lead);

std::string Decibels(double psnr) {
    // PSNR is infinite when the planes are identical. The C library may print infinity as either
    // inf or infinity, so the word is fixed here.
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

std::string DescribeConversion(std::span<const std::uint8_t> stream, const BgrPixels& input, float divisor) {
    PlaneSet original(input.width, input.height);
    // The divisor has to be the one used for encoding, or the difference in brightness would be
    // counted as coding loss.
    ConvertToYCbCr420(original.Y(), original.Cb(), original.Cr(), input.pixels.data(), input.width, input.height,
                      divisor);
    // The spans point into original, which outlives the call.
    return Describe(stream, input.width, input.height, {original.Y(), original.LumaSize()},
                    {original.Cb(), original.ChromaSize()}, {original.Cr(), original.ChromaSize()}, "");
}

std::string DescribeConversion(std::span<const std::uint8_t> stream, const KeptPlanes& input, const std::string& lead) {
    return Describe(stream, input.Width(), input.Height(), input.Y(), input.Cb(), input.Cr(), lead);
}

namespace {

std::string Describe(std::span<const std::uint8_t> stream, int width, int height, std::span<const std::uint8_t> y,
                     std::span<const std::uint8_t> cb, std::span<const std::uint8_t> cr, const std::string& lead) {
    const Result<DecodedXqi> decoded = DecodeXqi(stream);
    // The lead is left out when decoding fails.
    if (!decoded.Ok()) return "no statistics: " + decoded.Error();
    const PlanePsnr psnr = ComparePlanes(decoded->planes, y, cb, cr);
    char sizes[96];
    // Doubles keep the fraction: 960 bytes for 160 x 96 pixels give 7680 / 15360, printed as
    // 0.500.
    std::snprintf(sizes, sizeof sizes, "%zu bytes, %.3f bits per pixel, ", stream.size(),
                  8.0 * double(stream.size()) / (double(width) * double(height)));
    return lead + sizes + "PSNR Y " + Decibels(psnr.y) + " Cb " + Decibels(psnr.cb) + " Cr " + Decibels(psnr.cr) +
           " all " + Decibels(psnr.all) + " dB";
}

}  // namespace

}  // namespace ruvelo::cli
