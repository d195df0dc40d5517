// Memory file: a stream that can be read only once, such as a pipe, copied whole into memory as a regular file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "io/regular_file.h"

namespace ruvelo {

struct MemoryFileResult {
    enum class Status { Ok, TooLarge, OutOfMemory, ReadFailed };
    Status status = Status::Ok;
    std::error_code error;              // the system's reason for OutOfMemory and ReadFailed, when it gave one
    std::unique_ptr<RegularFile> file;  // when Ok: open at offset 0, of the bytes read
    std::uintmax_t largest = 0;         // for TooLarge: the limit, and what it is the size of
    std::string largestWhat;

    bool Ok() const { return status == Status::Ok; }
    // A sentence for the user: "Could not read the input (Input/output error)",
    // "Larger than any XQI stream (more than 1073741824 bytes)".
    std::string Message() const;
};

// Reads `fd` from where it stands to its end into an anonymous in-memory
// file (a memfd). The picture and XQI readers seek and read parts twice,
// which a pipe cannot do; on the copy they run unchanged, and the limits
// they derive from a file's size hold for what actually came in.
//
// The copy takes as much memory as came in and never more than `largest`
// bytes: a stream that holds more is refused (TooLarge: "larger than
// LARGEST_WHAT") once that much has been read, so an endless one cannot
// fill the memory.
MemoryFileResult CopyToMemoryFile(int fd, std::uintmax_t largest, std::string_view largestWhat);

}  // namespace ruvelo
