// Memory file: a stream that can be read only once, such as a pipe, copied whole into memory as a regular file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "io/regular_file.h"

namespace ruvelo {

struct MemoryFileResult {
    std::unique_ptr<RegularFile> file;  // open at offset 0, of the bytes read; null on failure
    std::string error;                  // why not, for the user
};

// Reads `fd` from where it stands to its end into an anonymous in-memory
// file (a memfd). The picture and XQI readers seek and read parts twice,
// which a pipe cannot do; on the copy they run unchanged, and the limits
// they derive from a file's size hold for what actually came in.
//
// The copy takes as much memory as came in and never more than `largest`
// bytes: a stream that holds more is refused ("larger than LARGEST_WHAT")
// once that much has been read, so an endless one cannot fill the memory.
MemoryFileResult CopyToMemoryFile(int fd, std::uintmax_t largest, std::string_view largestWhat);

}  // namespace ruvelo
