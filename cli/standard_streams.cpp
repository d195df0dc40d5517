/*
 * Lets commands take "-" as input: standard input is first copied to a memory file, so piped and
 * named streams both end in ReadXqiFileBytes.
 */
#include "cli/standard_streams.h"

#include <unistd.h>

#include "io/memory_file.h"

namespace ruvelo::cli {

std::optional<std::string> TerminalRefusal(bool readsInput, bool writesOutput) {
    // Input is tested first, so when both streams are terminals only this message is returned.
    if (readsInput && ::isatty(STDIN_FILENO)) return "Standard input is a terminal: pipe a file in, or name it";
    if (writesOutput && ::isatty(STDOUT_FILENO)) {
        return "Standard output is a terminal: redirect it to a file or a pipe, or give -o FILE";
    }
    return std::nullopt;
}

Result<std::vector<std::uint8_t>> ReadXqiInput(const std::filesystem::path& path) {
    if (!IsStandardStream(path)) return ReadXqiFileBytes(path);
    const MemoryFileResult copy = CopyToMemoryFile(STDIN_FILENO, kLargestXqiFile, "any XQI stream");
    if (!copy.Ok()) return Failure{copy.Message()};
    return ReadXqiFileBytes(*copy.file);
}

}  // namespace ruvelo::cli
