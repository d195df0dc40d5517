// Oriented reader: a picture turned upright by its EXIF orientation, read whole and handed out row by row.
#pragma once

#include <memory>
#include <vector>

#include "picture/picture_reader.h"

namespace ruvelo {

// For orientations 2 to 8 every upright row takes pixels from all the stored
// rows, so the stored picture is read whole at the first row. Orientation
// 5 to 8 swap the sides. Header() is the upright picture's, with
// orientation 1.
class OrientedReader final : public PictureReader {
public:
    explicit OrientedReader(std::unique_ptr<PictureReader> stored);

    bool ReadRow(std::uint8_t* pixels) override;

private:
    bool ReadStored();

    std::unique_ptr<PictureReader> stored_;
    int orientation_;
    std::vector<std::uint8_t> pixels_;  // the stored picture, once read
    int nextRow_ = 0;
};

}  // namespace ruvelo
