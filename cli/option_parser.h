// Option parser: the getopt_long-style command line that every ruvelo-cli command reads.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ruvelo::cli {

struct OptionSpec {
    enum class Value {
        None,      // --quiet
        Required,  // -q 6, -q6, --quantiser 6, --quantiser=6
        Optional,  // --fit or --fit=WxH; a separate argument is never taken as the value
    };
    char shortName;  // 0: long form only
    std::string_view longName;
    Value value = Value::None;
};

struct ParsedOption {
    const OptionSpec* declared;  // the option as the command declares it
    std::optional<std::string> value;  // set for Required, and for Optional when given
};

struct ParsedArguments {
    std::vector<ParsedOption> options;  // in the order given
    std::vector<std::string> operands;  // "-" is an operand, as is everything after "--"
    std::optional<std::string> error;   // a usage error, as a sentence without the program name
    std::optional<std::string> unknown;  // with that error, the option no command declares, as given ("-Q")

    bool Ok() const { return !error; }
    // The last value given for the option named `longName`, as getopt users expect.
    const ParsedOption* Last(std::string_view longName) const;
    bool Has(std::string_view longName) const { return Last(longName) != nullptr; }
};

// Options and operands may be mixed; "-nq6" groups short options as getopt
// does. An empty value ("--palette=") is refused as a missing one.
ParsedArguments ParseArguments(const std::vector<std::string>& arguments, std::span<const OptionSpec> options);

// `text` as a whole number from `low` to `high`, nothing else around it.
std::optional<int> ParseWholeNumber(std::string_view text, int low, int high);

}  // namespace ruvelo::cli
