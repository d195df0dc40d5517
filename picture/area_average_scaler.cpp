#include "picture/area_average_scaler.h"

#include <algorithm>
#include <cassert>
#include <cstddef>

namespace ruvelo {
namespace {

// How much of each source pixel falls into one output pixel. Lengths are in
// units that make a source pixel `to` long and an output pixel `from` long,
// so every overlap is a whole number and an output pixel's add up to `from`.
struct Share {
    int source;
    std::uint32_t weight;  // 1..to
};

std::vector<std::vector<Share>> SharesAlong(int from, int to) {
    std::vector<std::vector<Share>> shares(std::size_t(to), std::vector<Share>{});
    for (int out = 0; out < to; ++out) {
        const std::int64_t begin = std::int64_t(out) * from;
        const std::int64_t end = begin + from;
        for (std::int64_t source = begin / to; source * to < end; ++source) {
            const std::int64_t overlap = std::min(end, (source + 1) * to) - std::max(begin, source * to);
            shares[std::size_t(out)].push_back({int(source), std::uint32_t(overlap)});
        }
    }
    return shares;
}

}  // namespace

std::vector<std::uint8_t> ScaleDownByAreaAverage(const std::uint8_t* rgb, PictureSize from, PictureSize to) {
    assert(to.width >= 1 && to.width <= from.width && to.height >= 1 && to.height <= from.height);
    assert(from.width <= kMaxXqiWidth && from.height <= kMaxXqiWidth);
    const std::vector<std::vector<Share>> columns = SharesAlong(int(from.width), int(to.width));
    const std::vector<std::vector<Share>> rows = SharesAlong(int(from.height), int(to.height));
    const std::size_t outValues = 3 * std::size_t(to.width);
    // A row's sums are at most from.width x 255 (< 2^24); a picture's at
    // most from.height x from.width x 255 (< 2^36).
    std::vector<std::uint32_t> rowSums(outValues);
    std::vector<std::uint64_t> sums(outValues);
    const std::uint64_t divisor = std::uint64_t(from.width) * std::uint64_t(from.height);
    std::vector<std::uint8_t> out(outValues * std::size_t(to.height));
    for (std::size_t y = 0; y < rows.size(); ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        for (const Share& row : rows[y]) {
            const std::uint8_t* line = rgb + std::size_t(row.source) * 3 * std::size_t(from.width);
            for (std::size_t x = 0; x < columns.size(); ++x) {
                std::uint32_t red = 0, green = 0, blue = 0;
                for (const Share& column : columns[x]) {
                    const std::uint8_t* pixel = line + 3 * std::size_t(column.source);
                    red += column.weight * pixel[0];
                    green += column.weight * pixel[1];
                    blue += column.weight * pixel[2];
                }
                rowSums[3 * x] = red;
                rowSums[3 * x + 1] = green;
                rowSums[3 * x + 2] = blue;
            }
            for (std::size_t i = 0; i < outValues; ++i) sums[i] += std::uint64_t(row.weight) * rowSums[i];
        }
        std::uint8_t* outLine = out.data() + y * outValues;
        for (std::size_t i = 0; i < outValues; ++i) outLine[i] = std::uint8_t((sums[i] + divisor / 2) / divisor);
    }
    return out;
}

}  // namespace ruvelo
