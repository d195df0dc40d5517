// The Windows command line split into its arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ruvelo {

// Splits a command line as Windows programs' C runtime does: the program's
// name first (up to white space outside quotes, backslashes as they are),
// then arguments separated by spaces and tabs. Quotes group and are dropped;
// backslashes count only before a quote: 2n of them give n and the quote
// groups, 2n + 1 give n and a quote; "" inside quotes is one quote. Plain
// text, so it is the same on every platform.
std::vector<std::wstring> SplitCommandLine(std::wstring_view line);

}  // namespace ruvelo
