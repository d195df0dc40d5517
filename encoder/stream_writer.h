// Stream writer: the parts of an XQI stream around its slices, the picture header and the end code.
#pragma once

#include "encoder/bit_writer.h"
#include "encoder/xqi_format.h"

namespace ruvelo {

// User data with the picture's size, then, when `palette` is not null,
// user data with its 16 words. Ends on a byte boundary.
void WriteStreamHeader(BitWriter& bits, int width, int height, const Palette* palette);

// Zero bits to a byte boundary, then the sequence end code.
void WriteStreamEnd(BitWriter& bits);

}  // namespace ruvelo
