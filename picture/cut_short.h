// Cut short: whether a BMP, GIF, JPEG or PNG file ends before the data its own structure announces.
#pragma once

#include <QIODevice>
#include <string_view>

namespace ruvelo {

// True when `file` ends before the end of what its structure says must
// follow: a BMP's headers and uncompressed rows (or the start of its
// compressed data), the data blocks of a GIF's first image, a JPEG's
// segments and entropy-coded data up to its end-of-image marker, a PNG's
// chunks up to IEND. The decoders fill in what is missing (Qt's BMP reader
// with whatever its memory held), so such a file is refused rather than
// converted. False for what it cannot judge (a damaged header, another
// `format`): the decoder says what is wrong with those. Reads `file` from its
// start in pieces and keeps none of them.
bool IsCutShort(QIODevice& file, std::string_view format);

}  // namespace ruvelo
