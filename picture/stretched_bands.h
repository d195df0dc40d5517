// Stretched bands: a picture reader's rows stretched onto the next multiples of 16 and flattened over white, band by band for the encoder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "encoder/band_source.h"
#include "picture/picture_reader.h"

namespace ruvelo {

// Transparent pixels are flattened over this colour (blue, green, red).
inline constexpr std::uint8_t kTransparencyBackground[3] = {255, 255, 255};

// One pixel of blue, green, red and alpha flattened over the background:
// c' = (c * a + bg * (255 - a) + 127) / 255, in integers so every build gives the same bytes.
inline void FlattenPixel(const std::uint8_t* bgra, std::uint8_t* out) {
    const unsigned alpha = bgra[3];
    for (int c = 0; c < 3; ++c) {
        out[c] = static_cast<std::uint8_t>((bgra[c] * alpha + kTransparencyBackground[c] * (255 - alpha) + 127) / 255);
    }
}

// Which source column each output column shows, and the same as runs of
// neighbouring source columns, which all but a few are: found once a
// picture, for every row is copied a run at a time.
struct StretchColumns {
    struct Run {
        int out;     // the run's first output column
        int source;  // the source column it shows
        int length;
    };

    explicit StretchColumns(std::vector<int> sourceColumns);

    std::vector<int> columns;  // for each output column
    std::vector<Run> runs;
};

// The whole picture stretched over Width() x Height(), its sides brought up
// to multiples of 16, by nearest neighbour (whole pixels, no blending), and
// every pixel with an alpha below 255 flattened over the background. Rows are read from the reader just before the band
// that needs them; only one source row is held. Precondition: the reader's
// sides fit the XQI format.
class StretchedBands final : public BandSource {
public:
    explicit StretchedBands(PictureReader& reader);

    int Width() const { return width_; }
    int Height() const { return height_; }

    const std::uint8_t* Band(int band, std::uint8_t* scratch) override;

    // Why the last Band failed: the reader's reason, none if it gave none.
    std::optional<std::string> Error() const {
        if (reader_.Error().empty()) return std::nullopt;
        return reader_.Error();
    }

private:
    // Output row `y` into `out`: read, stretched and flattened, or a copy of the row above.
    bool Row(int y, std::uint8_t* out);

    PictureReader& reader_;
    int width_;
    int height_;
    StretchColumns sourceColumns_;
    std::vector<int> sourceRows_;     // for each output row
    int rowsRead_ = 0;
    std::vector<std::uint8_t> sourceRow_;  // as the reader gives it, when it cannot go straight out
};

// One output row: for each output column i the pixel of source column
// columns.columns[i] (`bytesPerPixel` 3 or 4, as a reader gives them), flattened.
void StretchRow(const std::uint8_t* source, int bytesPerPixel, const StretchColumns& columns, std::uint8_t* out);

}  // namespace ruvelo
