// Convert command: turns every picture of the command line into an XQI file, several at once.
#pragma once

#include "cli/convert_options.h"

namespace ruvelo::cli {

// Returns the exit status: 0 all converted, 1 any picture failed, 2 usage error,
// 128 + the signal number when SIGINT, SIGTERM or SIGHUP stopped it.
int RunConvert(const ConvertOptions& options);

}  // namespace ruvelo::cli
