// Picture reader: one picture file's header facts and its rows, decoded from the file's one open descriptor.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "picture/input_file.h"
#include "picture/reader_messages.h"

namespace ruvelo {

// The colour of a palette index beyond the colours the file gives, in every
// format alike (blue, green, red, alpha): opaque black, as GNOME's image
// viewer shows it in BMP, GIF and PNG, and Chromium in BMP and GIF.
inline constexpr std::array<std::uint8_t, 4> kBeyondThePalette = {0, 0, 0, 255};

// What a decoder says about a damaged picture it still reads ("Corrupt JPEG
// data: ..."), for the caller to report against the file.
using WarningSink = std::function<void(const std::string&)>;

// What the stored pixels are, before the reader turns them into blue, green
// and red: the colour space an embedded ICC profile must describe.
enum class StoredColours { Rgb, Grey, Cmyk };

// What the header says, known before any pixel is decoded.
struct PictureHeader {
    // The sides of the rows ReadRow gives: as stored, before any EXIF
    // orientation, unless ReduceTo had the decoder give fewer.
    std::int64_t width = 0;
    std::int64_t height = 0;
    int bitsPerPixel = 0;    // as the file stores it: 24 for a 24-bit BMP or colour JPEG, 8 for a 256-colour GIF
    int orientation = 1;     // EXIF orientation 1..8 (JPEG, PNG); 1: as stored
    StoredColours colours = StoredColours::Rgb;
};

// The rows of one picture, top to bottom, each exactly once. A reader
// allocates nothing that grows with the picture until the first ReadRow,
// so its caller can refuse a picture by its header's sides first.
class PictureReader {
public:
    virtual ~PictureReader() = default;

    const PictureHeader& Header() const { return header_; }

    // 3: blue, green, red. 4: blue, green, red, alpha, not premultiplied;
    // the alpha is that of the file, 255 where it has none.
    int BytesPerPixel() const { return bytesPerPixel_; }

    // Decodes the next row into `pixels` (Header().width pixels of
    // BytesPerPixel() bytes). Every byte of the row is set, also where the
    // file sets no pixel. False when the picture cannot be read (damaged,
    // cut short, no memory): Error() says why, and no further row is asked for.
    virtual bool ReadRow(std::uint8_t* pixels) = 0;

    // The next row as ReadRow gives it, without a copy where the reader
    // already holds it: either written into `scratch` (room for a row) and
    // `scratch` returned, or a pointer to the reader's own, good until the
    // next call. Null where ReadRow would be false.
    virtual const std::uint8_t* NextRow(std::uint8_t* scratch) { return ReadRow(scratch) ? scratch : nullptr; }

    // Asks for rows of fewer pixels, where the decoder can skip work by it,
    // for a picture to be scaled down to width x height (as stored): never
    // fewer than that, and as many more as the reader's own reduction needs
    // to leave the filter after it its quality. Only before the first
    // ReadRow; Header()'s sides then are those of the rows given. Readers
    // that cannot reduce keep their sides.
    virtual void ReduceTo(std::int64_t /*width*/, std::int64_t /*height*/) {}

    // Why the last ReadRow failed, for the user.
    const std::string& Error() const { return error_; }

    // The ICC profile the file embeds, as stored and not yet checked; empty
    // when there is none. The pixels come as stored, whatever it says.
    const std::vector<std::uint8_t>& IccProfile() const { return iccProfile_; }

protected:
    // Notes why the picture cannot be read, for Error() and for every later
    // ReadRow to refuse; false, for `return Fail(...)`.
    bool Fail(std::string why) {
        error_ = std::move(why);
        failed_ = true;
        return false;
    }

    PictureHeader header_;
    std::vector<std::uint8_t> iccProfile_;
    int bytesPerPixel_ = 3;
    std::string error_;
    bool failed_ = false;  // set by Fail
};

// A reader for the file, or why there is none (its header is damaged, cut
// short or of a kind the format's reader does not read). The file is
// already known to be of the reader's format by its first bytes.
using ReaderOpenResult = Result<std::unique_ptr<PictureReader>>;

}  // namespace ruvelo
