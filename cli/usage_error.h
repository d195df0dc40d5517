// Usage errors of the CLI's commands: the message and where to find help, on stderr.
#pragma once

#include <cstdio>
#include <string>

namespace ruvelo::cli {

// Prints "ruvelo-cli: MESSAGE" and the help hint of `command`; returns the
// exit status of a usage error, 2.
inline int ReportUsageError(const std::string& message, const std::string& command) {
    std::fprintf(stderr, "ruvelo-cli: %s\nTry 'ruvelo-cli %s --help' for more information.\n", message.c_str(),
                 command.c_str());
    return 2;
}

}  // namespace ruvelo::cli
