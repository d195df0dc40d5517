// The picture readers' sentences for the failures they share: one wording for each fact, in one place.
#pragma once

#include <string>
#include <string_view>

#include "io/regular_file.h"
#include "picture/input_file.h"

namespace ruvelo {

// A file that ends before its picture data does, wherever it ends: in the
// header, the tables or the pixels.
inline constexpr const char* kCutShortMessage = "File is cut short: it ends before the picture data does";

// kReadFailedMessage, a read refused by the system after the file opened,
// is io/regular_file.h's, as the decoder says it too.

// A row asked for after the last one, or after the reader failed.
inline constexpr const char* kNoMoreRowsMessage = "The picture has no more rows";

// Why rows stop once the run is asked to stop (InputFile::SetCancel).
inline constexpr const char* kCancelledMessage = "Stopped before the picture was read";

// What was checked whole on a first pass reads differently on the second.
inline constexpr const char* kFileChangedMessage = "The file changed while it was read";

// A file whose data is wrong, not short, in one shape for every format:
// "Damaged GIF: undefined LZW code 18 in the image data".
inline std::string DamagedMessage(std::string_view format, std::string_view what) {
    return "Damaged " + std::string(format) + ": " + std::string(what);
}

// A read that came up short: the file ended there, or failed.
inline const char* ShortReadMessage(const InputFile& file) {
    return file.Failed() ? kReadFailedMessage : kCutShortMessage;
}

}  // namespace ruvelo
