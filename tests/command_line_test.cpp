// The Windows command line split into arguments: quotes, backslashes before them, and the program's name.
#include "io/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/test_names.h"

namespace ruvelo {
namespace {

// Feeds raw command line text through SplitCommandLine and compares the whole argument list, the
// program's name included, with a hand-written expectation. Each row of the table is one case,
// handed to the single test body as its parameter. The rows show two sets of rules: one for the
// program's name, another for the arguments after it.
struct SplitCase {
    std::string name;
    std::wstring line;
    std::vector<std::wstring> arguments;  // the program's name first
};

class SplitCommandLineCases : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineCases, GivesTheArgumentsAProgramSees) {
    const SplitCase& c = GetParam();
    EXPECT_EQ(SplitCommandLine(c.line), c.arguments);
}

// In the name a backslash is plain text even before a quote. In later arguments, backslashes
// before a quote pair up: three and a quote give one backslash and a literal quote, while four and
// a quote give two backslashes and open or close quoting. A doubled quote inside quotes gives one
// quote and leaves quoting on, so the rest of that line stays one argument. An empty line still
// yields one empty name.
const SplitCase kSplitCases[] = {
    {"plain words", L"r.exe convert a.jpg", {L"r.exe", L"convert", L"a.jpg"}},
    {"runs of spaces and tabs", L"r.exe  \t a \t\tb  ", {L"r.exe", L"a", L"b"}},
    {"nothing after the name", L"r.exe", {L"r.exe"}},
    {"empty line", L"", {L""}},
    {"quoted name with spaces", L"\"C:\\Program Files\\r.exe\" x", {L"C:\\Program Files\\r.exe", L"x"}},
    {"name's backslash before its quote", L"\"C:\\Tools\\\" x", {L"C:\\Tools\\", L"x"}},
    {"quotes inside the name", L"C:\\\"My Tools\"\\r.exe x", {L"C:\\My Tools\\r.exe", L"x"}},
    {"quoted argument", L"r \"abc\" d e", {L"r", L"abc", L"d", L"e"}},
    {"quotes inside an argument", L"r a\\\\b d\"e f\"g h", {L"r", L"a\\\\b", L"de fg", L"h"}},
    {"odd backslashes before a quote", L"r a\\\\\\\"b c d", {L"r", L"a\\\"b", L"c", L"d"}},
    {"even backslashes before a quote", L"r a\\\\\\\\\"b c\" d e", {L"r", L"a\\\\b c", L"d", L"e"}},
    {"doubled quote inside quotes", L"r a\"b\"\" c d", {L"r", L"ab\" c d"}},
    {"folder ending in a backslash, quoted", L"r -d \"D:\\Out Dir\\\\\" x.jpg", {L"r", L"-d", L"D:\\Out Dir\\", L"x.jpg"}},
    {"single backslash before the closing quote", L"r \"D:\\Out\\\" x.jpg", {L"r", L"D:\\Out\" x.jpg"}},
    {"backslashes not before a quote", L"r C:\\\\a\\\\\\b\\ c", {L"r", L"C:\\\\a\\\\\\b\\", L"c"}},
    {"empty quoted argument", L"r \"\" x", {L"r", L"", L"x"}},
    {"quote left open", L"r \"a b", {L"r", L"a b"}},
    {"unicode names", L"r \"\u00dcber \u00c6r\u00f8 \u6771\u4eac.jpg\"", {L"r", L"\u00dcber \u00c6r\u00f8 \u6771\u4eac.jpg"}},
    {"wildcards kept", L"r *.jpg \"a?.png\"", {L"r", L"*.jpg", L"a?.png"}},
};
INSTANTIATE_TEST_SUITE_P(Lines, SplitCommandLineCases, ::testing::ValuesIn(kSplitCases), testing::NamedBy(&SplitCase::name));

}  // namespace
}  // namespace ruvelo
