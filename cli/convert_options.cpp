#include "convert_options.h"

#include "encoder/brightness.h"
#include "encoder/quantiser.h"
#include "option_parser.h"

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
      --keep-colours    take the pixels as stored, leaving out the colour
                        profile a JPEG, PNG or BMP may embed (by default
                        its colours are converted to sRGB, which XQI
                        assumes; sRGB-tagged pictures are left as they are)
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

constexpr OptionSpec kOptions[] = {
    {'q', "quantiser", OptionSpec::Value::Required}, {'b', "brightness", OptionSpec::Value::Required},
    {'p', "palette", OptionSpec::Value::Required},   {'o', "output", OptionSpec::Value::Required},
    {'d', "output-dir", OptionSpec::Value::Required}, {'n', "no-overwrite"},
    {'j', "jobs", OptionSpec::Value::Required},       {0, "quiet"},
    {0, "stats"},                                     {0, "threads", OptionSpec::Value::Required},
    {0, "keep-colours"},                              {'h', "help"},
};

class Reader {
public:
    explicit Reader(int defaultJobs) {
        result_.outcome = ParsedConvert::Outcome::Run;
        result_.options.quantiser = kDefaultQuantiser;
        result_.options.brightness = kDefaultBrightness;
        result_.options.jobs = defaultJobs;
    }

    ParsedConvert Read(const std::vector<std::string>& arguments) {
        ParsedArguments parsed = ParseArguments(arguments, kOptions);
        if (!parsed.Ok()) return Failed(std::move(parsed.error));
        for (const ParsedOption& option : parsed.options) {
            Apply(option.spec->longName, option.value.value_or(""));
            if (!Ok()) return result_;
        }
        if (result_.outcome == ParsedConvert::Outcome::Help) return result_;
        for (std::string& picture : parsed.operands) result_.options.pictures.emplace_back(std::move(picture));
        CheckCombination();
        return result_;
    }

private:
    bool Ok() const { return result_.outcome != ParsedConvert::Outcome::UsageError; }

    ParsedConvert Failed(std::string message) {
        Fail(std::move(message));
        return result_;
    }

    void Fail(std::string message) {
        result_.outcome = ParsedConvert::Outcome::UsageError;
        result_.error = std::move(message);
    }

    void Apply(std::string_view name, const std::string& value) {
        ConvertOptions& o = result_.options;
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
        } else if (name == "keep-colours") {
            o.keepColours = true;
        } else if (name == "help") {
            result_.outcome = ParsedConvert::Outcome::Help;
        }
    }

    void SetNumber(int& field, const std::string& value, int low, int high, std::string_view name) {
        if (const std::optional<int> number = ParseWholeNumber(value, low, high)) {
            field = *number;
        } else {
            Fail(std::string(name) + " must be a whole number from " + std::to_string(low) + " to " +
                 std::to_string(high) + " (got '" + value + "')");
        }
    }

    void CheckCombination() {
        const ConvertOptions& o = result_.options;
        if (o.pictures.empty()) return Fail("no picture given");
        if (o.output && o.pictures.size() > 1) return Fail("--output takes one picture; use --output-dir for several");
        if (o.output && o.outputDir) return Fail("--output and --output-dir cannot be used together");
    }

    ParsedConvert result_;
};

}  // namespace

ParsedConvert ParseConvertOptions(const std::vector<std::string>& arguments, int defaultJobs) {
    return Reader(defaultJobs).Read(arguments);
}

}  // namespace ruvelo::cli
