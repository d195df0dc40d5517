/*
 * Decides once, at load, whether a picture's rows come from an open plain BMP or from pixels held
 * in memory; afterwards a set bmp_ tells Rows and Pixels which.
 */
#include "picture/encoder_source.h"

#include <algorithm>

#include "encoder/xqi_format.h"
#include "picture/encoder_input.h"
#include "picture/picture_file.h"

namespace ruvelo {

EncoderRows EncoderSource::Rows() const {
    if (bmp_) return bmp_->Rows();
    // These rows point into input_, so they must not outlive this object.
    return {input_.width, input_.height, input_.pixels.data(), 3 * std::ptrdiff_t(input_.width)};
}

EncoderInput EncoderSource::Pixels() const {
    if (!bmp_) return input_;
    const EncoderRows rows = bmp_->Rows();
    EncoderInput input{rows.width, rows.height, {}};
    const std::size_t rowBytes = 3 * std::size_t(rows.width);
    input.pixels.resize(rowBytes * std::size_t(rows.height));
    for (int y = 0; y < rows.height; ++y) {
        // Source rows lie stride bytes apart, which need not equal rowBytes, so each is copied on
        // its own into the packed result.
        const std::uint8_t* row = rows.top + y * rows.stride;
        std::copy(row, row + rowBytes, input.pixels.begin() + std::ptrdiff_t(rowBytes) * y);
    }
    return input;
}

EncoderSourceResult LoadEncoderSource(const std::filesystem::path& path) {
    if (std::unique_ptr<PlainBmp> bmp = PlainBmp::Open(path)) {
        if (IsEncodableSize(bmp->Width(), bmp->Height())) return {EncoderSource(std::move(bmp)), {}};
        // The stretched input owns its pixels, so the BMP can be released on return.
        return {EncoderSource(bmp->Stretched()), {}};
    }
    PictureLoadResult loaded = LoadPictureFile(QString::fromStdString(path.string()));
    if (!loaded.picture) return {std::nullopt, loaded.Message().toStdString()};
    return {EncoderSource(MakeEncoderInput(loaded.picture->image)), {}};
}

}  // namespace ruvelo
