/*
 * Fills the planes on one thread while others code from them. Read converts a band, then raises
 * rowsRead_ under the mutex; a coder calls WaitForRow before Row, which takes no lock itself
 * because Read doesn't touch a row again once it is counted.
 */
#include "conversion/kept_planes.h"

#include "encoder/encoder_kernels.h"

namespace ruvelo {

KeptPlanes::KeptPlanes(int width, int height)
    : width_(width),
      height_(height),
      bytes_(new std::uint8_t[std::size_t(width) * std::size_t(height) * 3 / 2]),
      band_(16 * 3 * std::size_t(width)) {}

bool KeptPlanes::Read(BandSource& source, float divisor) {
    const ColourScale scale = MakeColourScale(divisor);
    const ColourKernel convert = FastestKernels().convertToYCbCr420;
    std::uint8_t* const y = bytes_.get();
    std::uint8_t* const cb = y + LumaSize();
    std::uint8_t* const cr = cb + LumaSize() / 4;
    for (int row = 0; row < Rows(); ++row) {
        const std::uint8_t* pixels = source.Band(row, band_.data());
        if (pixels == nullptr) {
            {
                std::lock_guard lock(mutex_);
                failed_ = true;
            }
            rowRead_.notify_all();
            return false;
        }
        // Chroma has half the width and half the rows: at width 32, row 1 starts at luma byte 512
        // and chroma byte 128.
        const std::size_t luma = LumaOffset(row);
        convert(y + luma, cb + luma / 4, cr + luma / 4, pixels, 3 * std::ptrdiff_t(width_), width_, 16, scale);
        {
            std::lock_guard lock(mutex_);
            rowsRead_ = row + 1;
        }
        rowRead_.notify_all();
    }
    return true;
}

bool KeptPlanes::WaitForRow(int row) {
    std::unique_lock lock(mutex_);
    rowRead_.wait(lock, [&] { return rowsRead_ > row || failed_; });
    // Rows stored before a failure still count: if band 5 fails, rows 0 to 4 return true.
    return rowsRead_ > row;
}

SlicePlanes KeptPlanes::Row(int row) const {
    const std::size_t luma = LumaOffset(row);
    return {Y().data() + luma, Cb().data() + luma / 4, Cr().data() + luma / 4, std::size_t(width_)};
}

}  // namespace ruvelo
