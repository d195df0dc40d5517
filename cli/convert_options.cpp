#include "convert_options.h"

#include <charconv>

#include "encoder/brightness.h"
#include "encoder/quantiser.h"

namespace ruvelo::cli {

const char* const kConvertHelp =
    R"(Usage: ruvelo-cli convert [options] PICTURE...

Convert GIF, BMP, JPEG and PNG pictures into XQI files. Each picture is
stretched to the next multiple of 16 pixels in each direction and written
beside it with the extension .xqi, unless -o or -d says otherwise. An
existing output is replaced once the new file is complete. An XQI file is
decoded and encoded again; give it -o or -d, as its own name is taken.

Options:
  -q, --quantiser N     2..62: lower keeps more detail and gives larger files
                        (default 6)
  -b, --brightness N    0..10: every colour is divided by 2 - N/10, so 10
                        keeps the picture's levels and 0 halves them
                        (default 5, a division by 1.5)
  -p, --palette FILE    store the 16 words of a 64-byte palette file in
                        every output
  -o, --output FILE     write to FILE (only with one picture)
  -d, --output-dir DIR  write the outputs into DIR instead
  -n, --no-overwrite    skip pictures whose output already exists
  -j, --jobs N          convert N pictures at once (default: one per core)
      --threads N       threads for each picture (default: the cores shared
                        among the pictures converted at once, so jobs x
                        threads stays within the machine; fewer for small
                        pictures); the output is the same for any N
      --quiet           print nothing but errors
      --stats           after each picture, print its size, bits per pixel
                        and the PSNR of its decoded planes against the
                        encoder's (Y, Cb, Cr and all three)
  -h, --help            show this help
  --                    end of options: every later argument is a picture

Examples:
  ruvelo-cli convert holiday.jpg
      writes holiday.xqi beside holiday.jpg
  ruvelo-cli convert -q 2 -b 10 -p night.pal -d out *.gif
      finest quantiser, full brightness, with a palette, into out/

Interrupting: Ctrl+C (SIGINT), SIGTERM or SIGHUP starts no new picture
and abandons those in progress, leaving no partial file and any earlier
output as it was; then 'interrupted: N of M pictures converted' is printed.
A second Ctrl+C ends the program at once and may leave a temporary
.NAME.xqi.*.tmp file behind.

Exit status: 0 when every picture was converted (or skipped with -n),
1 when any picture failed (the others are still converted), 2 for a
usage error such as an unknown option or an unreadable palette file,
128 + the signal number when interrupted (130 for Ctrl+C).
)";

namespace {

struct OptionSpec {
    char shortName;  // 0: long form only
    const char* longName;
    bool takesValue;
};

constexpr OptionSpec kOptions[] = {
    {'q', "quantiser", true}, {'b', "brightness", true}, {'p', "palette", true},
    {'o', "output", true},    {'d', "output-dir", true}, {'n', "no-overwrite", false},
    {'j', "jobs", true},      {0, "quiet", false},       {0, "stats", false},
    {0, "threads", true},     {'h', "help", false},
};

const OptionSpec* FindShort(char name) {
    for (const OptionSpec& option : kOptions) {
        if (option.shortName == name) return &option;
    }
    return nullptr;
}

const OptionSpec* FindLong(std::string_view name) {
    for (const OptionSpec& option : kOptions) {
        if (name == option.longName) return &option;
    }
    return nullptr;
}

std::optional<int> ParseWholeNumber(const std::string& text, int low, int high) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
    return value;
}

class Parser {
public:
    Parser(const std::vector<std::string>& arguments, int defaultJobs) : arguments_(arguments) {
        result_.outcome = ParsedConvert::Outcome::Run;
        result_.options.quantiser = kDefaultQuantiser;
        result_.options.brightness = kDefaultBrightness;
        result_.options.jobs = defaultJobs;
    }

    ParsedConvert Parse() {
        bool optionsEnded = false;
        for (index_ = 0; index_ < arguments_.size() && Ok(); ++index_) {
            const std::string& argument = arguments_[index_];
            if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
                result_.options.pictures.emplace_back(argument);
            } else if (argument == "--") {
                optionsEnded = true;
            } else if (argument.starts_with("--")) {
                ParseLong(argument.substr(2));
            } else {
                ParseShortGroup(argument);
            }
        }
        if (Ok() && result_.outcome == ParsedConvert::Outcome::Run) CheckCombination();
        return result_;
    }

private:
    bool Ok() const { return result_.outcome != ParsedConvert::Outcome::UsageError; }

    void Fail(std::string message) {
        result_.outcome = ParsedConvert::Outcome::UsageError;
        result_.error = std::move(message);
    }

    void ParseLong(const std::string& body) {
        const std::size_t equals = body.find('=');
        const std::string name = body.substr(0, equals);
        const OptionSpec* option = FindLong(name);
        if (option == nullptr) return Fail("unknown option '--" + name + "'");
        if (!option->takesValue) {
            if (equals != std::string::npos) return Fail("option '--" + name + "' takes no value");
            return Apply(*option, "");
        }
        if (equals != std::string::npos) return Apply(*option, body.substr(equals + 1));
        if (index_ + 1 >= arguments_.size()) return Fail("option '--" + name + "' needs a value");
        Apply(*option, arguments_[++index_]);
    }

    // -n, -q6, -q 6 and -nq6 all work, as with getopt.
    void ParseShortGroup(const std::string& argument) {
        for (std::size_t at = 1; at < argument.size() && Ok(); ++at) {
            const OptionSpec* option = FindShort(argument[at]);
            if (option == nullptr) return Fail(std::string("unknown option '-") + argument[at] + "'");
            if (!option->takesValue) {
                Apply(*option, "");
                continue;
            }
            if (at + 1 < argument.size()) return Apply(*option, argument.substr(at + 1));
            if (index_ + 1 >= arguments_.size()) return Fail(std::string("option '-") + argument[at] + "' needs a value");
            return Apply(*option, arguments_[++index_]);
        }
    }

    void Apply(const OptionSpec& option, const std::string& value) {
        ConvertOptions& o = result_.options;
        const std::string name = option.longName;
        if (name == "quantiser") {
            SetNumber(o.quantiser, value, kMinQuantiser, kMaxQuantiser, name);
        } else if (name == "brightness") {
            SetNumber(o.brightness, value, kMinBrightness, kMaxBrightness, name);
        } else if (name == "jobs") {
            SetNumber(o.jobs, value, 1, 1024, name);
        } else if (name == "threads") {
            SetNumber(o.threads, value, 1, 1024, name);
        } else if (name == "palette") {
            o.palette = value;
        } else if (name == "output") {
            o.output = value;
        } else if (name == "output-dir") {
            o.outputDir = value;
        } else if (name == "no-overwrite") {
            o.noOverwrite = true;
        } else if (name == "quiet") {
            o.quiet = true;
        } else if (name == "stats") {
            o.stats = true;
        } else if (name == "help") {
            result_.outcome = ParsedConvert::Outcome::Help;
        }
        if (Ok() && option.takesValue && value.empty()) Fail("option '--" + name + "' needs a value");
    }

    void SetNumber(int& field, const std::string& value, int low, int high, const std::string& name) {
        if (const std::optional<int> number = ParseWholeNumber(value, low, high)) {
            field = *number;
        } else {
            Fail(name + " must be a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
                 " (got '" + value + "')");
        }
    }

    void CheckCombination() {
        const ConvertOptions& o = result_.options;
        if (o.pictures.empty()) return Fail("no picture given");
        if (o.output && o.pictures.size() > 1) return Fail("--output takes one picture; use --output-dir for several");
        if (o.output && o.outputDir) return Fail("--output and --output-dir cannot be used together");
    }

    const std::vector<std::string>& arguments_;
    std::size_t index_ = 0;
    ParsedConvert result_;
};

}  // namespace

ParsedConvert ParseConvertOptions(const std::vector<std::string>& arguments, int defaultJobs) {
    return Parser(arguments, defaultJobs).Parse();
}

}  // namespace ruvelo::cli
