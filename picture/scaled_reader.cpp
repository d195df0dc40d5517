#include "picture/scaled_reader.h"

#include <algorithm>
#include <utility>

#include "picture/stretched_bands.h"

namespace ruvelo {
namespace {

// Horizontal sums carry the weights' 14 bits; the ring keeps 6 of them, the
// vertical sums the other 8 and the vertical weights' 14.
constexpr int kRingFractionBits = 6;
constexpr int kHorizontalShift = kLanczosWeightBits - kRingFractionBits;
constexpr int kVerticalShift = kLanczosWeightBits + kRingFractionBits;

// One source row (3 bytes a pixel) filtered across into `out`, 3 values a
// destination pixel. kTaps is the axis's tap count, or 0 for any: a fixed
// count lets the compiler unroll the sums.
template <int kTaps>
void FilterAcross(const std::uint8_t* row, const FilterAxis& axis, std::int16_t* out) {
    const int taps = kTaps > 0 ? kTaps : axis.taps;
    const std::int16_t* weights = axis.weights.data();
    for (const int first : axis.first) {
        // |sum| <= 255 x (the sum of |weights|, below 2^15), so the shifted sum is within 32640.
        const std::uint8_t* in = row + 3 * std::size_t(first);
        std::int32_t sum[3] = {1 << (kHorizontalShift - 1), 1 << (kHorizontalShift - 1), 1 << (kHorizontalShift - 1)};
        for (int k = 0; k < taps; ++k) {
            for (int c = 0; c < 3; ++c) sum[c] += weights[k] * in[3 * k + c];
        }
        // The negative lobes overshoot 0..255 a little; the clamp only states the range.
        for (int c = 0; c < 3; ++c) out[c] = std::int16_t(std::clamp(sum[c] >> kHorizontalShift, -32768, 32767));
        weights += taps;
        out += 3;
    }
}

}  // namespace

ScaledReader::ScaledReader(std::unique_ptr<PictureReader> source, int width, int height)
    : source_(std::move(source)) {
    header_.width = width;
    header_.height = height;
    header_.bitsPerPixel = source_->Header().bitsPerPixel;
    header_.orientation = 1;
    bytesPerPixel_ = 3;
}

// At the first row, so that nothing that grows with the picture is taken before.
void ScaledReader::Start() {
    started_ = true;
    const int sourceWidth = int(source_->Header().width);
    const int sourceHeight = int(source_->Header().height);
    columns_ = LanczosAxis(sourceWidth, int(header_.width));
    rows_ = LanczosAxis(sourceHeight, int(header_.height));
    const std::size_t rowValues = 3 * std::size_t(header_.width);
    sourceRow_.resize(std::size_t(sourceWidth) * std::size_t(source_->BytesPerPixel()));
    ring_.resize(rowValues * std::size_t(rows_.taps));
    sums_.resize(rowValues);
}

bool ScaledReader::PullSourceRow() {
    std::uint8_t* row = sourceRow_.data();
    if (!source_->ReadRow(row)) return Fail(source_->Error());
    const std::size_t sourceWidth = std::size_t(source_->Header().width);
    if (source_->BytesPerPixel() == 4) {
        // In place: pixel x moves from byte 4x down to 3x, after those before it.
        for (std::size_t x = 0; x < sourceWidth; ++x) FlattenPixel(row + 4 * x, row + 3 * x);
    }
    std::int16_t* out = ring_.data() + 3 * std::size_t(header_.width) * std::size_t(rowsRead_ % rows_.taps);
    ++rowsRead_;
    // Reductions by up to 7/6, which a JPEG's own reduction leaves, have 7 or 8 taps.
    // Reductions by up to 7/6, which a JPEG's own reduction leaves, have 7 or 8 taps.
    switch (columns_.taps) {
    case 7: FilterAcross<7>(row, columns_, out); break;
    case 8: FilterAcross<8>(row, columns_, out); break;
    default: FilterAcross<0>(row, columns_, out); break;
    }
    return true;
}

bool ScaledReader::ReadRow(std::uint8_t* pixels) {
    if (failed_) return false;
    if (!started_) Start();
    const std::size_t y = std::size_t(nextRow_++);
    const int first = rows_.first[y];
    // The windows only move down, and the last ends at the last source row,
    // so each source row is read once and all are read.
    while (rowsRead_ < first + rows_.taps) {
        if (!PullSourceRow()) return false;
    }
    const std::size_t rowValues = sums_.size();
    std::fill(sums_.begin(), sums_.end(), std::int32_t{1} << (kVerticalShift - 1));
    const std::int16_t* weights = rows_.weights.data() + y * std::size_t(rows_.taps);
    for (int k = 0; k < rows_.taps; ++k) {
        const std::int32_t weight = weights[k];
        if (weight == 0) continue;
        const std::int16_t* in = ring_.data() + rowValues * std::size_t((first + k) % rows_.taps);
        // |sum| < 2^19 + 2^15 x (sum of |weights|, below 2^15) < 2^31.
        for (std::size_t i = 0; i < rowValues; ++i) sums_[i] += weight * in[i];
    }
    for (std::size_t i = 0; i < rowValues; ++i) pixels[i] = std::uint8_t(std::clamp(sums_[i] >> kVerticalShift, 0, 255));
    return true;
}

}  // namespace ruvelo
