// Usage errors of the CLI's commands: the message and where to find help, on stderr.
#pragma once

#include <cstdio>
#include <string>

namespace ruvelo::cli {

// Prints "ruvelo-cli: MESSAGE" and the help hint of `command` (empty: the
// program's own help); returns the exit status of a usage error, 2.
inline int ReportUsageError(const std::string& message, const std::string& command) {
    const std::string help = command.empty() ? "ruvelo-cli --help" : "ruvelo-cli " + command + " --help";
    std::fprintf(stderr, "ruvelo-cli: %s\nTry '%s' for more information.\n", message.c_str(), help.c_str());
    return 2;
}

}  // namespace ruvelo::cli
