/*
 * Turns a picture upright by its EXIF orientation. The first ReadRow pulls the rows of the wrapped
 * reader into one buffer, and each call then gathers its upright row from there pixel by pixel.
 * The wrapped reader's own header keeps the stored sides, which the indexing into the buffer
 * needs.
 */
#include "picture/oriented_reader.h"

#include <cstring>
#include <utility>

namespace ruvelo {

// The orientation is read through the member because the parameter is empty after the move; this
// needs stored_ to stay declared before orientation_.
OrientedReader::OrientedReader(std::unique_ptr<PictureReader> stored)
    : stored_(std::move(stored)), orientation_(stored_->Header().orientation) {
    header_ = stored_->Header();
    header_.orientation = 1;
    if (orientation_ >= 5) std::swap(header_.width, header_.height);
    bytesPerPixel_ = stored_->BytesPerPixel();
}

bool OrientedReader::ReadStored() {
    const PictureHeader& stored = stored_->Header();
    const std::size_t rowBytes = std::size_t(stored.width) * std::size_t(bytesPerPixel_);
    pixels_.resize(rowBytes * std::size_t(stored.height));
    for (std::int64_t y = 0; y < stored.height; ++y) {
        if (!stored_->ReadRow(pixels_.data() + rowBytes * std::size_t(y))) {
            // The wrapped reader's reason is passed on, as callers see only this reader's Error().
            return Fail(stored_->Error());
        }
    }
    return true;
}

bool OrientedReader::ReadRow(std::uint8_t* pixels) {
    if (nextRow_ == 0 && !ReadStored()) return false;
    const std::int64_t storedWidth = stored_->Header().width;
    const std::int64_t storedHeight = stored_->Header().height;
    const std::size_t bytes = std::size_t(bytesPerPixel_);
    const std::int64_t y = nextRow_++;
    // Upright pixel (x, y) comes from stored column c, row r.
    for (std::int64_t x = 0; x < header_.width; ++x) {
        std::int64_t c = x;
        std::int64_t r = y;
        switch (orientation_) {
        case 2: c = storedWidth - 1 - x; break;                                // mirrored
        case 3: c = storedWidth - 1 - x; r = storedHeight - 1 - y; break;      // half a turn
        case 4: r = storedHeight - 1 - y; break;                               // flipped
        case 5: c = y; r = x; break;                                           // transposed
        // Stored 4 x 3 becomes upright 3 x 4: upright (0, 0) comes from column 0, row 2, the
        // stored bottom left, and (2, 0) from column 0, row 0.
        case 6: c = y; r = storedHeight - 1 - x; break;                        // a quarter turn clockwise
        case 7: c = storedWidth - 1 - y; r = storedHeight - 1 - x; break;      // transversed
        case 8: c = storedWidth - 1 - y; r = x; break;                         // a quarter turn anticlockwise
        default: break;
        }
        std::memcpy(pixels + std::size_t(x) * bytes,
                    pixels_.data() + (std::size_t(r) * std::size_t(storedWidth) + std::size_t(c)) * bytes, bytes);
    }
    return true;
}

}  // namespace ruvelo
