/*
 * Decodes a whole XQI file in memory when it is opened and then hands out its pixels one row at a
 * time. The open function checks the size, reads the bytes, decodes them to planes and converts
 * these to packed red-green-blue. The reader owns that buffer and copies each row out in
 * blue-green-red order, with a counter that picks the next row from the first one on.
 */
#include "picture/xqi_picture_reader.h"

#include <new>
#include <vector>

#include "decoder/xqi_decoder.h"
#include "io/xqi_file_bytes.h"
#include "decoder/ycbcr_to_rgb.h"

namespace ruvelo {
namespace {

class XqiPictureReader final : public PictureReader {
public:
    XqiPictureReader(int width, int height, std::vector<std::uint8_t> rgb) : rgb_(std::move(rgb)) {
        header_.width = width;
        header_.height = height;
        header_.bitsPerPixel = 24;
        bytesPerPixel_ = 3;
    }

    bool ReadRow(std::uint8_t* pixels) override {
        // Rows lie back to back with no padding, so at a width of 48 row 2 starts at byte 288.
        const std::size_t rowBytes = 3 * std::size_t(header_.width);
        const std::uint8_t* row = rgb_.data() + rowBytes * std::size_t(nextRow_++);
        for (std::size_t i = 0; i < rowBytes; i += 3) {
            pixels[i] = row[i + 2];
            pixels[i + 1] = row[i + 1];
            pixels[i + 2] = row[i];
        }
        return true;
    }

private:
    std::vector<std::uint8_t> rgb_;
    int nextRow_ = 0;
};

}  // namespace

ReaderOpenResult OpenXqiPictureReader(InputFile file) {
    // Tested before the buffer is sized from it, so an oversized file costs no allocation.
    if (file.Size() > kLargestXqiFile) {
        return Failure{"File of " + std::to_string(file.Size()) + " bytes is larger than any XQI stream"};
    }
    std::vector<std::uint8_t> stream(std::size_t(file.Size()));
    // A file that shrinks while it is read is reported, not read short.
    if (file.ReadAt(0, stream.data(), stream.size()) != stream.size()) return Failure{kReadFailedMessage};
    const Result<DecodedXqi> decoded = DecodeXqi(stream);
    if (!decoded.Ok()) return Failure{decoded.Error()};
    stream = {};
    const DecodedPlanes& planes = decoded->planes;
    std::vector<std::uint8_t> rgb = ConvertToRgb(planes);
    return std::make_unique<XqiPictureReader>(planes.width, planes.height, std::move(rgb));
}

}  // namespace ruvelo
