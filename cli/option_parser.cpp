/*
 * Splits a command line into declared options and operands, and reads whole numbers.
 * ParseArguments runs a one-shot Parser, which walks the arguments once and sends each to the
 * operands, ParseLong or ParseShortGroup; accepted options from both go through Add. The first
 * failure sets the error and stops the walk, with what was parsed before it still in the result.
 */
#include "cli/option_parser.h"

#include <charconv>

namespace ruvelo::cli {

namespace {

// Serves one Parse, which moves the result out. index_ is a member because an option that takes
// the next argument as its value steps past it.
class Parser {
public:
    Parser(const std::vector<std::string>& arguments, std::span<const OptionSpec> options)
        : arguments_(arguments), options_(options) {}

    ParsedArguments Parse() {
        bool optionsEnded = false;
        for (index_ = 0; index_ < arguments_.size() && result_.Ok(); ++index_) {
            const std::string& argument = arguments_[index_];
            // A lone - and an empty argument are too short to be options, so they count as
            // operands.
            if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
                result_.operands.push_back(argument);
            } else if (argument == "--") {
                optionsEnded = true;
            } else if (argument.starts_with("--")) {
                ParseLong(std::string_view(argument).substr(2));
            } else {
                ParseShortGroup(argument);
            }
        }
        return std::move(result_);
    }

private:
    void Fail(std::string message) { result_.error = std::move(message); }

    void Unknown(const std::string& shown) {
        Fail("Unknown option '" + shown + "'");
        result_.unknown = shown;
    }

    void ParseLong(std::string_view body) {
        const std::size_t equals = body.find('=');
        // Split at the first =, so a value may contain more of them; without one, find gives npos
        // and substr takes the whole body.
        const std::string name(body.substr(0, equals));
        const OptionSpec* option = FindLong(name);
        if (option == nullptr) return Unknown("--" + name);
        const std::string shown = "--" + name;
        if (equals != std::string_view::npos) {
            if (option->value == OptionSpec::Value::None) return Fail("Option '" + shown + "' takes no value");
            return Add(*option, std::string(body.substr(equals + 1)));
        }
        // Only Required reads on, and it takes the next argument whatever it looks like: in
        // '--quantiser --json' the value is --json.
        if (option->value != OptionSpec::Value::Required) return Add(*option, std::nullopt);
        if (index_ + 1 >= arguments_.size()) return Fail("Option '" + shown + "' needs a value");
        Add(*option, arguments_[++index_]);
    }

    // -n, -q6, -q 6 and -nq6 all work, as with getopt.
    void ParseShortGroup(const std::string& argument) {
        // For -nq6, n is added and the loop goes on; q then takes the rest, 6, and returns. An =
        // is not special here, so -q=6 gives the value =6.
        for (std::size_t at = 1; at < argument.size() && result_.Ok(); ++at) {
            const OptionSpec* option = FindShort(argument[at]);
            const std::string shown = std::string("-") + argument[at];
            if (option == nullptr) return Unknown(shown);
            if (option->value == OptionSpec::Value::None) {
                Add(*option, std::nullopt);
                continue;
            }
            if (at + 1 < argument.size()) return Add(*option, argument.substr(at + 1));
            if (option->value == OptionSpec::Value::Optional) return Add(*option, std::nullopt);
            if (index_ + 1 >= arguments_.size()) return Fail("Option '" + shown + "' needs a value");
            return Add(*option, arguments_[++index_]);
        }
    }

    void Add(const OptionSpec& option, std::optional<std::string> value) {
        // "--palette=" or -p "" names nothing: refused like a missing value.
        if (value && value->empty()) return Fail("Option '--" + std::string(option.longName) + "' needs a value");
        // The pointer leads into the caller's option table, which must outlive the result.
        result_.options.push_back({&option, std::move(value)});
    }

    const OptionSpec* FindShort(char name) const {
        for (const OptionSpec& option : options_) {
            if (option.shortName != 0 && option.shortName == name) return &option;
        }
        return nullptr;
    }

    const OptionSpec* FindLong(std::string_view name) const {
        for (const OptionSpec& option : options_) {
            // Whole names only: a shortened --quant is unknown.
            if (name == option.longName) return &option;
        }
        return nullptr;
    }

    const std::vector<std::string>& arguments_;
    std::span<const OptionSpec> options_;
    std::size_t index_ = 0;
    ParsedArguments result_;
};

}  // namespace

const ParsedOption* ParsedArguments::Last(std::string_view longName) const {
    // From the back, so -q 4 -q 6 finds the 6.
    for (auto option = options.rbegin(); option != options.rend(); ++option) {
        if (option->declared->longName == longName) return &*option;
    }
    return nullptr;
}

ParsedArguments ParseArguments(const std::vector<std::string>& arguments, std::span<const OptionSpec> options) {
    return Parser(arguments, options).Parse();
}

std::optional<int> ParseWholeNumber(std::string_view text, int low, int high) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number too big for int comes back as an error, and 6x or a trailing space stops short of
    // the end. from_chars skips no leading blanks and takes no plus sign.
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
    return value;
}

}  // namespace ruvelo::cli
