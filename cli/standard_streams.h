// Standard streams: "-" for standard input or output, their names in messages, and what may not be piped.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "io/path_text.h"
#include "io/xqi_file_bytes.h"
#include "cli/reporter.h"

namespace ruvelo::cli {

// "-" alone; "./-" names a file called "-".
inline bool IsStandardStream(const std::filesystem::path& path) { return path == "-"; }

// What messages call a file or output: standard input and output by those
// words, a file by its name as ShownName shows it.
inline std::string InputName(const std::filesystem::path& path) {
    return IsStandardStream(path) ? "standard input" : ShownName(PathText(path));
}
inline std::string OutputName(const std::filesystem::path& path) {
    return IsStandardStream(path) ? "standard output" : ShownName(PathText(path));
}

// A usage error's message when standard input would be read from a terminal
// (waiting on a user who has nothing to type) or a binary stream written to
// one; none when neither.
std::optional<std::string> TerminalRefusal(bool readsInput, bool writesOutput);

// The bytes of an XQI file, or of standard input for "-" (at most as many
// as the largest XQI stream), for info and decode.
Result<std::vector<std::uint8_t>> ReadXqiInput(const std::filesystem::path& path);

}  // namespace ruvelo::cli
