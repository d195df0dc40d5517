// Encoder source: a picture file made ready for the encoder, read straight from a plain BMP or decoded and stretched.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "io/xqi_file.h"
#include "picture/plain_bmp.h"

namespace ruvelo {

// The encoder's rows of one picture, and what holds them.
class EncoderSource {
public:
    explicit EncoderSource(std::unique_ptr<PlainBmp> bmp) : bmp_(std::move(bmp)) {}
    explicit EncoderSource(EncoderInput input) : input_(std::move(input)) {}

    // Sides are multiples of 16.
    EncoderRows Rows() const;

    // The same pixels as an EncoderInput (a copy when they come from a plain BMP).
    EncoderInput Pixels() const;

private:
    std::unique_ptr<PlainBmp> bmp_;  // set for a BMP whose sides are multiples of 16
    EncoderInput input_;              // otherwise
};

struct EncoderSourceResult {
    std::optional<EncoderSource> source;
    std::string error;  // when there is no source: why, for the user
};

// The pixels MakeEncoderInput(LoadPictureFile(path)) would give, with the
// same errors. A plain 24-bit BMP (see PlainBmp) is read in place, or
// stretched straight from the file; anything else is decoded with Qt and
// the decoded picture dropped once stretched. Throws std::bad_alloc.
EncoderSourceResult LoadEncoderSource(const std::filesystem::path& path);

}  // namespace ruvelo
