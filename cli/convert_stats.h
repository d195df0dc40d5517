// Conversion statistics: size, bits per pixel and PSNR of a written XQI file against the encoder's own planes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "encoder/bgr_pixels.h"
#include "conversion/kept_planes.h"

namespace ruvelo::cli {

// Reads `xqi` back, decodes it and compares its planes with those the
// encoder made from `input` at `divisor`. One line for the user:
// "1234 bytes, 0.482 bits per pixel, PSNR Y 38.21 Cb 40.02 Cr 39.87 all 38.75 dB",
// or the reason the file could not be read back.
std::string DescribeConversion(const std::filesystem::path& xqi, const BgrPixels& input, float divisor);
// The same for a stream held in memory, such as one sent to standard output.
std::string DescribeConversion(std::span<const std::uint8_t> stream, const BgrPixels& input, float divisor);
// The same against the encoder's planes themselves, those a byte budget
// kept; `lead` goes before the size ("quantiser 12, chosen in 11 encodes, ").
std::string DescribeConversion(std::span<const std::uint8_t> stream, const KeptPlanes& input, const std::string& lead);

}  // namespace ruvelo::cli
