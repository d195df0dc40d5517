// Fit size: the sides a picture is scaled down to so that it fits within a box, its aspect ratio kept.
#pragma once

#include <algorithm>
#include <cstdint>

#include "encoder/xqi_format.h"

namespace ruvelo {

struct PictureSize {
    std::int64_t width = 0;
    std::int64_t height = 0;

    friend bool operator==(const PictureSize&, const PictureSize&) = default;
};

// The largest box the format holds: both sides are multiples of 16, so any
// size within it still fits once rounded up.
inline constexpr PictureSize kXqiBox{kMaxXqiWidth, kMaxXqiHeight};

// A box of the user's choosing, cut down to what the format holds (and at least 1 x 1).
constexpr PictureSize ClampToFormat(PictureSize box) {
    return {std::clamp<std::int64_t>(box.width, 1, kMaxXqiWidth), std::clamp<std::int64_t>(box.height, 1, kMaxXqiHeight)};
}

// The largest box of whole 16 x 16 macroblocks within `box`, at least one
// a side: a picture fitted to it is stored within the box, as its sides are
// rounded up to multiples of 16 only to the box's own.
constexpr PictureSize WholeMacroblocksWithin(PictureSize box) {
    return {std::max<std::int64_t>(16, box.width / 16 * 16), std::max<std::int64_t>(16, box.height / 16 * 16)};
}

// `picture` unchanged when it lies within `box` (never enlarged), else the
// largest size within the box with the same aspect ratio: the bound side
// takes the box's side, the other is rounded to the nearest pixel (at least
// one). Sides are positive; the products stay below 2^63 for sides below 2^31.
constexpr PictureSize FitWithin(PictureSize picture, PictureSize box) {
    if (picture.width <= box.width && picture.height <= box.height) return picture;
    const auto rounded = [](std::int64_t numerator, std::int64_t denominator) {
        return std::max<std::int64_t>(1, (2 * numerator + denominator) / (2 * denominator));
    };
    if (picture.width * box.height >= picture.height * box.width) {
        return {box.width, rounded(picture.height * box.width, picture.width)};
    }
    return {rounded(picture.width * box.height, picture.height), box.height};
}

// Pictures beyond these are refused rather than scaled: the filter's work
// and the source row it holds grow with them, and no camera comes near.
inline constexpr std::int64_t kMaxScaledSide = std::int64_t{1} << 18;
inline constexpr std::int64_t kMaxScaledPixels = std::int64_t{1} << 30;

constexpr bool CanBeScaled(PictureSize picture) {
    return picture.width <= kMaxScaledSide && picture.height <= kMaxScaledSide &&
           picture.width * picture.height <= kMaxScaledPixels;
}

}  // namespace ruvelo
