// XQI file bytes: reads a whole file for the decoder, refusing files larger than any XQI stream.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "common/result.h"
#include "encoder/xqi_format.h"
#include "io/regular_file.h"

namespace ruvelo {

// The whole file, or why not: the system's reason ("No such file or
// directory"), or ours ("Not a regular file", "File is empty", "Could not read file").
Result<std::vector<std::uint8_t>> ReadXqiFileBytes(const std::filesystem::path& path);
// The same for a file already opened and at its start.
Result<std::vector<std::uint8_t>> ReadXqiFileBytes(const RegularFile& file);

}  // namespace ruvelo
