// EncodePictureBands: a BGR picture, read band by band, to a whole XQI stream: header, palette, slices, end code.
#pragma once

#include "encoder/band_source.h"
#include "encoder/bit_writer.h"
#include "encoder/xqi_format.h"

namespace ruvelo {

enum class EncodeStatus {
    Ok,
    UnsupportedSize,  // a side not a positive multiple of 16, or beyond the format
    OutOfMemory,      // a working buffer could not be allocated; nothing was written
    WriteFailed,      // the sink refused bytes; the stream was abandoned
    SourceFailed,     // the band source could not give a band; the stream was abandoned
};

// Writes the stream of the picture `source` hands over band by band as it
// is read (see BandSource) through `bits`: the same bytes as the reference
// EncodePicture. The source is asked for each band on the calling thread.
// On Ok the whole stream up to the end code has gone to the bit writer; the
// caller's FlushOutput writes what is still buffered. `palette` may be null
// (no palette block). `threads` code slices at once (0: as many as suit the
// machine and the picture); the bytes and the sink's writes are the same for
// any number.
EncodeStatus EncodePictureBands(BitWriter& bits, int width, int height, BandSource& source, float divisor,
                                const Palette* palette, int quantiser, int threads = 0);

}  // namespace ruvelo
