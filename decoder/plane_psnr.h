// Plane PSNR: peak signal-to-noise ratio of decoded planes against the planes they were coded from.
#pragma once

#include <cstdint>
#include <span>

#include "decoder/xqi_decoder.h"

namespace ruvelo {

// In decibels, peak 255; infinity where the planes are identical.
struct PlanePsnr {
    double y;
    double cb;
    double cr;
    double all;  // over every sample of the three planes together
};

// The original planes must have the decoded planes' sizes.
PlanePsnr ComparePlanes(const DecodedPlanes& decoded, std::span<const std::uint8_t> y, std::span<const std::uint8_t> cb,
                        std::span<const std::uint8_t> cr);

}  // namespace ruvelo
