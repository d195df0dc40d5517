/*
 * Turns the arguments of the convert command into a ParsedConvert. One table pairs the spelling of
 * each option with a function that applies it; the parser sees only the spellings, and the
 * position of a parsed option in that array leads back to its function. The functions write into
 * the single result held by a Reader, and the first failure ends the reading. Pictures are added
 * once the options are applied, and only then are the combinations checked, since those rules need
 * to know everything that was given.
 */
#include "cli/convert_options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include "io/xqi_file_bytes.h"
#include "encoder/brightness.h"
#include "encoder/quantiser.h"
#include "io/path_text.h"
#include "cli/option_parser.h"
#include "cli/standard_streams.h"

namespace ruvelo::cli {

// Ranges and defaults are written out by hand here, while the parser takes several of them from
// named constants, so a changed limit has to be changed in both places.
const char* const kConvertHelp =
    R"(Usage: ruvelo-cli convert [options] PICTURE...

Convert GIF, BMP, JPEG and PNG pictures into XQI files. A picture beyond
the format (65520 x 2800) is first scaled down to fit it, unless --no-fit.
Each picture is stretched to the next multiple of 16 pixels in each
direction and written beside it with the extension .xqi, unless -o or -d
says otherwise. An
existing output is replaced once the new file is complete. An XQI file is
decoded and encoded again; give it -o or -d, as its own name is taken.

Pipes: a PICTURE of - is read from standard input (held in memory, at
most 1.5 GiB) and needs -o. With -o - the stream goes to standard output,
written only once it is complete, and what would be printed there (the
'wrote' line, --stats) goes to standard error. Neither may be a terminal.

Options:
  -q, --quantiser N     2..62: lower keeps more detail and gives larger files
                        (default 6); use even values: an odd one is decoded
                        as the even one below it, losing some contrast, and
                        the even one above it gives a smaller file
      --max-bytes N     instead of -q, the finest even quantiser whose file
                        is at most N bytes (1 to 1024M; k and M mean KiB and
                        MiB, so 500k is 512000 bytes); the 'wrote' line and
                        --stats name the quantiser chosen, and a picture
                        that does not fit even at quantiser 62 fails,
                        writes nothing and names a --fit box to try
  -b, --brightness N    0..10: every colour is divided by 2 - N/10, so 10
                        keeps the picture's levels and 0 halves them
                        (default 5, a division by 1.5)
  -p, --palette FILE    store the 16 words of a 64-byte palette file in
                        every output
  -o, --output FILE     write to FILE (only with one picture); - for
                        standard output
  -d, --output-dir DIR  write the outputs into DIR instead, made (with the
                        folders above it) if it does not exist
  -n, --no-overwrite    skip pictures whose output already exists
      --keep-colours    take the pixels as stored, leaving out the colour
                        profile a JPEG, PNG or BMP may embed (by default
                        its colours are converted to sRGB, which XQI
                        assumes; sRGB-tagged pictures are left as they are)
  -j, --jobs N          convert N pictures at once (default: one per core)
      --fit[=WxH]       scale a picture down to fit, aspect ratio kept,
                        three-lobe Lanczos (a JPEG first decoded at the
                        smallest of 1/8..8/8 of its size still twice as
                        large). By default, and with a bare --fit, only a
                        picture beyond the format (65520 x 2800 once rounded
                        up to multiples of 16) is scaled, to the largest size
                        that fits. With =WxH the box holds the picture as
                        stored: its sides are cut down to multiples of 16
                        (at least 16) and to the format, and whatever does
                        not fit within it is scaled down (--fit=100x100
                        gives at most 96 x 96); a picture is never enlarged
      --no-fit          refuse a picture beyond the format instead of
                        scaling it down
      --threads N       threads for each picture (default: the cores shared
                        among the pictures converted at once, so jobs x
                        threads stays within the machine; fewer for small
                        pictures); the output is the same for any N
      --quiet           print nothing but errors (and what --stats asks for)
      --stats           after each picture, print its size, bits per pixel
                        and the PSNR of its decoded planes against the
                        encoder's (Y, Cb, Cr and all three); with --quiet
                        on one line under the output's name
  -h, --help            show this help
  --                    end of options: every later argument is a picture

Examples:
  ruvelo-cli convert holiday.jpg
      writes holiday.xqi beside holiday.jpg
  ruvelo-cli convert -q 2 -b 10 -p night.pal -d out *.gif
      finest quantiser, full brightness, with a palette, into out/
  ruvelo-cli convert --max-bytes 500k --stats *.jpg
      as much detail as fits in 512000 bytes a picture (12-megapixel
      photos fit), and which quantiser that took
  curl -s https://example.org/photo.jpg | ruvelo-cli convert - -o - > photo.xqi
      from a pipe into a pipe
  ruvelo-cli convert photo.jpg
      a 4000 x 3000 photo becomes 3733 x 2800 (stored as 3744 x 2800)
  ruvelo-cli convert --fit=640x480 -d small *.jpg
      every picture stored at most 640 x 480, into small/

Interrupting: Ctrl+C (SIGINT), SIGTERM or SIGHUP starts no new picture
and abandons those in progress, leaving no partial file and any earlier
output as it was; then 'interrupted: N of M pictures converted' is printed.
A second Ctrl+C ends the program at once and may leave a temporary
.NAME.xqi.*.tmp file behind.

A run of more than one picture shows on a terminal a live [n/N] count,
replaced at the end by a summary such as '198 converted, 1 failed,
1 skipped' (not with --quiet, nor when standard error is no terminal).

Exit status: 0 when every picture was converted (or skipped with -n),
1 when any picture failed (the others are still converted), 2 for a
usage error such as an unknown option or an unreadable palette file,
128 + the signal number when interrupted (130 for Ctrl+C).
)";

namespace {

// What -q means here, for whoever reaches for a quality percentage.
constexpr const char* kQuantiserMeaning = "lower is finer (more detail, larger files), so it is no quality percentage";

// Added to the parser's own message when someone tries a quality option, which this command does
// not have; SetQuantiser uses the same explanation for numbers that are too large.
std::string QuantiserHint() { return "-q is the quantiser, from 2 to 62: " + std::string(kQuantiserMeaning); }

// Digits and an optional k (KiB) or M (MiB); K is taken for k. Not m, which
// would read as milli, nor kB or MB, which usually mean powers of 1000.
std::optional<std::uint64_t> ParseByteCount(std::string_view text) {
    // A scale of 1 also marks that no suffix was found, which decides below whether a character is
    // cut off.
    std::uint64_t scale = 1;
    if (text.ends_with('k') || text.ends_with('K')) {
        scale = 1024;
    } else if (text.ends_with('M')) {
        scale = 1024 * 1024;
    }
    // Just one character goes, so 500kk still ends in k after this and is refused by the check
    // that the whole text was read.
    if (scale != 1) text.remove_suffix(1);
    std::uint64_t count = 0;
    // An unsigned target takes no minus sign, from_chars skips no leading spaces, and a number too
    // large for 64 bits comes back as an error instead of wrapping round. Reading 1.5M stops at
    // the point, so end falls short of the text's end and the value is refused.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // No XQI file is larger, so no budget need be.
    if (count == 0 || count > kLargestXqiFile / scale) return std::nullopt;
    // The product cannot overflow, as count was held to kLargestXqiFile / scale just above. 500k
    // arrives here as 500 with a scale of 1024 and gives 512000.
    return count * scale;
}

// "WxH" with whole sides of at least 1; sides beyond the format are cut down later.
std::optional<PictureSize> ParseBox(std::string_view text) {
    // Only a small x separates the sides, so 640X480 is no box. The split is at the first one;
    // whatever follows it, a second x included, is left for ParseWholeNumber to judge as the
    // height.
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    const std::optional<int> width = ParseWholeNumber(text.substr(0, x), 1, std::numeric_limits<int>::max());
    const std::optional<int> height = ParseWholeNumber(text.substr(x + 1), 1, std::numeric_limits<int>::max());
    if (!width || !height) return std::nullopt;
    return PictureSize{*width, *height};
}

// Declared ahead because ConvertOption takes a Reader by reference; the lambdas that call its
// members stand after the class.
class Reader;

// One option of the command: how it is written and what it does to the
// options. A new option is one row here and one use where it matters.
struct ConvertOption {
    OptionSpec written;
    // A plain function pointer, which a lambda without captures converts to, so the table can be
    // constexpr. The value is empty when the option was written without one.
    void (*apply)(Reader& reader, const std::optional<std::string>& value);
};

// Collects the outcome while the options are applied in the order they were written. The setters
// either store a value or call Fail, and the flags record which options appeared, because the
// stored values alone cannot tell a default from the same value typed by the user. One Reader
// serves one command line.
class Reader {
public:
    // The outcome, quantiser, brightness and jobs have no initialisers in their structs, so they
    // would be indeterminate if they were not set here before the first option is read.
    explicit Reader(int defaultJobs) {
        result_.outcome = ParsedConvert::Outcome::Run;
        result_.options.quantiser = kDefaultQuantiser;
        result_.options.brightness = kDefaultBrightness;
        result_.options.jobs = defaultJobs;
        result_.options.fit = kXqiBox;
    }

    ParsedConvert Read(const std::vector<std::string>& arguments);

    ConvertOptions& Options() { return result_.options; }

    // Replaces any earlier message and sets the outcome that Ok() tests. Options applied before
    // the failure stay in the result, so a caller has to look at the outcome before using them.
    void Fail(std::string message) {
        result_.outcome = ParsedConvert::Outcome::UsageError;
        result_.error = std::move(message);
    }

    // Only marks the outcome and lets the loop go on, so an option with a bad value after --help
    // still turns the result into a usage error.
    void AskForHelp() { result_.outcome = ParsedConvert::Outcome::Help; }

    // On a bad value the field keeps what it held before. When an option is repeated, the later
    // number replaces the earlier one. The message names the long form even if the short letter
    // was typed.
    void SetNumber(int& field, const std::string& value, int low, int high, std::string_view name) {
        if (const std::optional<int> number = ParseWholeNumber(value, low, high)) {
            field = *number;
        } else {
            Fail("--" + std::string(name) + " must be a whole number from " + std::to_string(low) + " to " +
                 std::to_string(high) + " (got '" + value + "')");
        }
    }

    void SetQuantiser(const std::string& value) {
        SetNumber(Options().quantiser, value, kMinQuantiser, kMaxQuantiser, "quantiser");
        quantiserGiven_ = true;
        // Parses the value a second time to find whole numbers above the range, such as 85, which
        // suggest a percentage was meant. SetNumber has already failed on those, so there is a
        // message to extend; text that is no number, or a number that is too low, gets no
        // addition.
        if (ParseWholeNumber(value, kMaxQuantiser + 1, std::numeric_limits<int>::max())) {
            result_.error += "; " + std::string(kQuantiserMeaning);
        }
    }

    void SetMaxBytes(const std::string& value) {
        // Stored before it is checked: a refused value leaves maxBytes empty, and that is what the
        // next line tests.
        Options().maxBytes = ParseByteCount(value);
        if (!Options().maxBytes) {
            Fail("--max-bytes must be a number of bytes from 1 to 1024M, with k for KiB or M for MiB (got '" + value +
                 "')");
        }
    }

    void SetFit(const std::optional<std::string>& box) {
        fitGiven_ = true;
        // Follows the latest --fit, as the box itself does: --fit=100x100 and then a bare --fit
        // ends with the format's box and this flag false.
        fitBoxGiven_ = box.has_value();
        if (!box) {
            Options().fit = kXqiBox;
        } else if (const std::optional<PictureSize> parsed = ParseBox(*box)) {
            // ParseBox lets each side be as large as an int can hold, so the box is cut to the
            // format before it is rounded to whole macroblocks.
            Options().fit = WholeMacroblocksWithin(ClampToFormat(*parsed));
        } else {
            Fail("--fit takes a box as WIDTHxHEIGHT, such as --fit=640x480 (got '" + *box + "')");
        }
    }

    // An empty fit is what stands for no scaling. SetFit writes the same field, so with both
    // options the later one would silently win; the two flags let CheckCombination refuse the pair
    // in either order.
    void SetNoFit() {
        noFitGiven_ = true;
        Options().fit.reset();
    }

private:
    // A request for help counts as fine here, which keeps the loop in Read going after it.
    bool Ok() const { return result_.outcome != ParsedConvert::Outcome::UsageError; }

    void CheckCombination();

    ParsedConvert result_;
    // Needed because -q with the default number leaves the options just as they were, yet must
    // still clash with --max-bytes.
    bool quantiserGiven_ = false;
    bool fitGiven_ = false;
    bool fitBoxGiven_ = false;
    bool noFitGiven_ = false;
};

using Value = std::optional<std::string>;
using Kind = OptionSpec::Value;

// Rows marked Required dereference the value unchecked, relying on the parser to refuse such an
// option without one. The fit row is the one marked Optional and passes on a value that may be
// empty. A 0 stands where an option has no short letter.
constexpr ConvertOption kConvertOptions[] = {
    {{'q', "quantiser", Kind::Required}, [](Reader& r, const Value& v) { r.SetQuantiser(*v); }},
    {{0, "max-bytes", Kind::Required}, [](Reader& r, const Value& v) { r.SetMaxBytes(*v); }},
    {{'b', "brightness", Kind::Required},
     [](Reader& r, const Value& v) {
         r.SetNumber(r.Options().brightness, *v, kMinBrightness, kMaxBrightness, "brightness");
     }},
    {{'p', "palette", Kind::Required}, [](Reader& r, const Value& v) { r.Options().palette = PathFromText(*v); }},
    {{'o', "output", Kind::Required}, [](Reader& r, const Value& v) { r.Options().output = PathFromText(*v); }},
    {{'d', "output-dir", Kind::Required}, [](Reader& r, const Value& v) { r.Options().outputDir = PathFromText(*v); }},
    {{'n', "no-overwrite"}, [](Reader& r, const Value&) { r.Options().noOverwrite = true; }},
    {{0, "keep-colours"}, [](Reader& r, const Value&) { r.Options().keepColours = true; }},
    {{'j', "jobs", Kind::Required},
     [](Reader& r, const Value& v) { r.SetNumber(r.Options().jobs, *v, 1, 1024, "jobs"); }},
    {{0, "fit", Kind::Optional}, [](Reader& r, const Value& v) { r.SetFit(v); }},
    {{0, "no-fit"}, [](Reader& r, const Value&) { r.SetNoFit(); }},
    {{0, "threads", Kind::Required},
     [](Reader& r, const Value& v) { r.SetNumber(r.Options().threads, *v, 1, 1024, "threads"); }},
    {{0, "quiet"}, [](Reader& r, const Value&) { r.Options().quiet = true; }},
    {{0, "stats"}, [](Reader& r, const Value&) { r.Options().stats = true; }},
    {{'h', "help"}, [](Reader& r, const Value&) { r.AskForHelp(); }},
};

// The parser's view of the same rows, in the same order.
constexpr auto kOptionSpecs = [] {
    // Sized from the table, so a new row reaches the parser without a second list to keep in step.
    std::array<OptionSpec, std::size(kConvertOptions)> written{};
    for (std::size_t i = 0; i < written.size(); ++i) written[i] = kConvertOptions[i].written;
    return written;
}();

// Parser errors come first, then the options one by one, then the pictures and the checks across
// options. Each early return hands back the result as it stands, with the outcome telling the
// caller what to do.
ParsedConvert Reader::Read(const std::vector<std::string>& arguments) {
    ParsedArguments parsed = ParseArguments(arguments, kOptionSpecs);
    if (!parsed.Ok()) {
        Fail(std::move(*parsed.error));
        // Fail has stored the parser's message by now, so the hint lands behind it.
        if (parsed.unknown == "--quality" || parsed.unknown == "-Q") result_.error += "; " + QuantiserHint();
        return result_;
    }
    for (const ParsedOption& option : parsed.options) {
        // Each parsed option points at its entry in kOptionSpecs, and the distance from the start
        // of that array is the row in the table: brightness, the third row, gives 2. This holds
        // only while both arrays keep one order and the parser is given kOptionSpecs itself, not a
        // copy.
        kConvertOptions[std::size_t(option.declared - kOptionSpecs.data())].apply(*this, option.value);
        // Stopping here keeps the message about the first bad value, which a later Fail would
        // overwrite.
        if (!Ok()) return result_;
    }
    // Leaves before the checks below, so --help works without a picture.
    if (result_.outcome == ParsedConvert::Outcome::Help) return result_;
    for (const std::string& picture : parsed.operands) result_.options.pictures.push_back(PathFromText(picture));
    CheckCombination();
    return result_;
}

// Reports the first rule broken and stops, so the order of the tests decides which message the
// user sees when several apply.
void Reader::CheckCombination() {
    const ConvertOptions& o = result_.options;
    if (o.pictures.empty()) return Fail("No picture given");
    const auto piped = std::count_if(o.pictures.begin(), o.pictures.end(), IsStandardStream);
    if (piped > 1) return Fail("Standard input ('-') can be read only once");
    // An output folder is not enough for piped input, because the file name would still have to
    // come from the picture.
    if (piped == 1 && !o.output) {
        return Fail("Standard input ('-') has no name to make an output name from: convert it alone with "
                    "-o FILE, or -o - for standard output");
    }
    // "--fit 640x480" is a bare --fit and a picture named 640x480, which is rarely meant.
    if (fitGiven_ && !fitBoxGiven_) {
        for (const std::filesystem::path& picture : o.pictures) {
            const std::string name = PathText(picture);
            // The same parser that reads --fit= does the test, so a name is refused only if it
            // would have been taken as a box; photo.jpg has no x and passes.
            if (ParseBox(name)) {
                return Fail("--fit takes its box attached, as --fit=" + name + "; a picture named " + name +
                            " can be given as ./" + name);
            }
        }
    }
    if (fitGiven_ && noFitGiven_) return Fail("--fit and --no-fit cannot be used together");
    // Also catches - given beside other pictures, which gets through the standard input check
    // above when -o is present.
    if (o.output && o.pictures.size() > 1) return Fail("--output takes one picture; use --output-dir for several");
    if (o.output && o.outputDir) return Fail("--output and --output-dir cannot be used together");
    if (quantiserGiven_ && o.maxBytes) return Fail("--quantiser and --max-bytes cannot be used together");
}

}  // namespace

// A new Reader for every call, so nothing carries over from one command line to the next.
ParsedConvert ParseConvertOptions(const std::vector<std::string>& arguments, int defaultJobs) {
    return Reader(defaultJobs).Read(arguments);
}

}  // namespace ruvelo::cli
