#include "picture/stretched_bands.h"

#include <cstring>
#include <utility>

#include "encoder/xqi_format.h"
#include "picture/stretch_indices.h"

namespace ruvelo {

StretchedBands::StretchedBands(PictureReader& reader)
    : reader_(reader),
      width_(int(RoundUpTo16(reader.Header().width))),
      height_(int(RoundUpTo16(reader.Header().height))),
      sourceColumns_(NearestIndices(int(reader.Header().width), width_)),
      sourceRows_(NearestIndices(int(reader.Header().height), height_)) {
    const bool straight = reader.BytesPerPixel() == 3 && width_ == reader.Header().width;
    if (!straight) sourceRow_.resize(std::size_t(reader.Header().width) * std::size_t(reader.BytesPerPixel()));
}

StretchColumns::StretchColumns(std::vector<int> sourceColumns) : columns(std::move(sourceColumns)) {
    for (std::size_t i = 0; i < columns.size();) {
        std::size_t end = i + 1;
        while (end < columns.size() && columns[end] == columns[end - 1] + 1) ++end;
        runs.push_back({int(i), columns[i], int(end - i)});
        i = end;
    }
}

void StretchRow(const std::uint8_t* source, int bytesPerPixel, const StretchColumns& columns, std::uint8_t* out) {
    if (bytesPerPixel == 3) {
        for (const StretchColumns::Run& run : columns.runs) {
            std::memcpy(out + 3 * std::size_t(run.out), source + 3 * std::size_t(run.source), 3 * std::size_t(run.length));
        }
        return;
    }
    for (int column : columns.columns) {
        const std::uint8_t* pixel = source + 4 * std::size_t(column);
        if (pixel[3] == 255) {
            std::memcpy(out, pixel, 3);
        } else {
            FlattenPixel(pixel, out);
        }
        out += 3;
    }
}

bool StretchedBands::Row(int y, std::uint8_t* out) {
    const int sourceRow = sourceRows_[std::size_t(y)];
    if (sourceRow < rowsRead_) {  // stretched: the row above shows the same source row
        std::memcpy(out, out - 3 * std::size_t(width_), 3 * std::size_t(width_));
        return true;
    }
    // Source rows are never skipped: the output has at least as many rows.
    ++rowsRead_;
    if (sourceRow_.empty()) return reader_.ReadRow(out);
    const std::uint8_t* row = reader_.NextRow(sourceRow_.data());
    if (row == nullptr) return false;
    StretchRow(row, reader_.BytesPerPixel(), sourceColumns_, out);
    return true;
}

const std::uint8_t* StretchedBands::Band(int band, std::uint8_t* scratch) {
    const std::size_t rowBytes = 3 * std::size_t(width_);
    // The first row of a band never repeats the last of the one before: with
    // s source rows over D = 16k output rows (s > D - 16), output row 16j shows
    // source row floor(js / k), and the row above shows a lower one because
    // frac(js / k) <= (k - 1) / k < s / D.
    for (int r = 0; r < 16; ++r) {
        if (!Row(16 * band + r, scratch + rowBytes * std::size_t(r))) return nullptr;
    }
    return scratch;
}

}  // namespace ruvelo
