// Info command: `ruvelo-cli info [--json] FILE.xqi...` describes what each XQI file holds.
#pragma once

#include <string>
#include <vector>

namespace ruvelo::cli {

// `arguments` excludes the program name and the word "info". Returns the
// exit status: 0 every file read, 1 any file bad (the others are still
// described), 2 usage error.
int RunInfo(const std::vector<std::string>& arguments);

extern const char* const kInfoHelp;

}  // namespace ruvelo::cli
