// Scaled reader: a picture scaled down by a three-lobe Lanczos filter, row by row as its source gives rows.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "picture/lanczos_weights.h"
#include "picture/picture_reader.h"

namespace ruvelo {

// Each source row is flattened over the transparency background (so that
// no dark fringe creeps in from clear pixels), filtered across into a ring
// of the few rows the next output rows need, and each output row is
// filtered down from that ring. Memory: one source row, and the vertical
// filter's taps (about 6 x the reduction) rows of the output's width; the
// picture is never held whole. Every source row is read, in order. The
// arithmetic after the weights is in integers, so every build gives the
// same bytes. Header(): the output's sides, the source's bits per pixel,
// orientation 1; 3 bytes a pixel.
class ScaledReader final : public PictureReader {
public:
    // Preconditions: 1 <= width, height <= 2^18; the source's sides within 1..2^18.
    ScaledReader(std::unique_ptr<PictureReader> source, int width, int height);

    bool ReadRow(std::uint8_t* pixels) override;

private:
    void Start();
    // The next source row, flattened and filtered across into its slot of the ring.
    bool PullSourceRow();

    std::unique_ptr<PictureReader> source_;
    FilterAxis columns_;
    FilterAxis rows_;
    std::vector<std::uint8_t> sourceRow_;
    // Source rows filtered across, 6 fraction bits: values in [-2^15, 2^15).
    std::vector<std::int16_t> ring_;
    std::vector<std::int32_t> sums_;
    bool started_ = false;
    int rowsRead_ = 0;
    int nextRow_ = 0;
};

}  // namespace ruvelo
