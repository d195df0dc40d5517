// ICC profile check: a colour profile's size, tag table and transform tables held to bounds before Little CMS parses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace ruvelo {

// The largest colour profile taken, in any container: 4 MiB. The RGB and
// grey profiles colord, Ghostscript and icc-profiles-free ship are below
// 0.1 MiB, the largest profiles Little CMS's own tests carry (CMYK, with
// big tables) below 3 MiB. A PNG's profile is never inflated beyond it.
inline constexpr std::size_t kMostIccProfileBytes = std::size_t{4} << 20;

// Little CMS reads at most this many tags (it refuses more itself).
inline constexpr std::uint32_t kMostIccTags = 100;

// A transform from a device's colours to the connection space is a curve
// set, a matrix, a table and curves: a handful of steps. Little CMS reads
// a multi-process element tag in time quadratic in its steps, and a
// segmented curve is evaluated by walking its segments, so a few kilobytes
// of tag could keep it busy for minutes; beyond these, a profile is damaged.
inline constexpr std::uint32_t kMostIccElements = 64;
inline constexpr std::uint32_t kMostIccCurveSegments = 64;

// Why the profile is damaged for us ("tag 'D2B0' has 100000 steps, more
// than 64"), or nothing when it keeps the bounds: at most
// kMostIccProfileBytes, a header and a tag table that fit in it, every tag
// within the profile, and the tables of every transform tag (lut8, lut16,
// lutAtoB, lutBtoA, multi-process elements, curves) within their tags,
// with the channels the profile's colour space gives them. Looks at every
// byte at most a few times, whatever the profile claims.
std::optional<std::string> IccProfileDamage(std::span<const std::uint8_t> profile);

// Why a profile of `bytes` is damaged by its size alone ("larger than 4
// MiB"), for a container to leave it out before reading it.
std::optional<std::string> IccProfileSizeDamage(std::uint64_t bytes);

// "colour profile is damaged (WHY); the colours are taken as sRGB": the
// warning of a profile left out as damaged, in any container.
std::string DamagedProfileWarning(const std::string& why);

}  // namespace ruvelo
