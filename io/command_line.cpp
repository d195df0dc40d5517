/*
 * Walks the text once with one shared index: a first loop takes the program's name, then each turn
 * of the outer loop takes one argument, until only the end is left.
 */
#include "io/command_line.h"

namespace ruvelo {
namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

std::vector<std::wstring> SplitCommandLine(std::wstring_view line) {
    std::vector<std::wstring> arguments;
    std::size_t at = 0;
    // The program's name: a path, whose backslashes are never escapes.
    std::wstring program;
    for (bool quoted = false; at < line.size() && (quoted || !IsBlank(line[at])); ++at) {
        if (line[at] == L'"') {
            quoted = !quoted;
        } else {
            program += line[at];
        }
    }
    // Pushed even when empty, so there is an element 0 for callers to skip.
    arguments.push_back(std::move(program));
    for (;;) {
        while (at < line.size() && IsBlank(line[at])) ++at;
        // Tested after the blanks are skipped, so trailing ones add no empty argument.
        if (at == line.size()) return arguments;
        std::wstring argument;
        bool quoted = false;
        while (at < line.size() && (quoted || !IsBlank(line[at]))) {
            if (line[at] == L'\\') {
                std::size_t backslashes = 0;
                for (; at < line.size() && line[at] == L'\\'; ++at) ++backslashes;
                const bool beforeQuote = at < line.size() && line[at] == L'"';
                // Three backslashes and a quote add one backslash and a literal quote. With two,
                // the quote is left for the next turn, which toggles quoted.
                argument.append(beforeQuote ? backslashes / 2 : backslashes, L'\\');
                if (beforeQuote && backslashes % 2 == 1) {
                    argument += L'"';
                    ++at;
                }
            } else if (line[at] == L'"') {
                if (quoted && at + 1 < line.size() && line[at + 1] == L'"') {
                    argument += L'"';
                    at += 2;
                } else {
                    // A bare "" toggles twice and adds nothing, yet still yields an empty
                    // argument.
                    quoted = !quoted;
                    ++at;
                }
            } else {
                argument += line[at++];
            }
        }
        arguments.push_back(std::move(argument));
    }
}

}  // namespace ruvelo
