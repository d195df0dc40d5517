// Usage errors of the CLI's commands: the message and where to find help, on stderr.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace ruvelo::cli {

// Prints "ruvelo-cli: MESSAGE" and the help hint of `command` (none: the
// program's own help); returns the exit status of a usage error, 2.
inline int ReportUsageError(const std::string& message, std::optional<std::string_view> command = std::nullopt) {
    const std::string help = command ? "ruvelo-cli " + std::string(*command) + " --help" : "ruvelo-cli --help";
    std::fprintf(stderr, "ruvelo-cli: %s\nTry '%s' for more information.\n", message.c_str(), help.c_str());
    return 2;
}

}  // namespace ruvelo::cli
