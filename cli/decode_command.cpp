/*
 * Runs the decode command from its arguments to its exit status. The arguments become
 * DecodeOptions, and PlanJobs turns those into one DecodeJob for each input, so that clashes and
 * missing formats are found before anything is written. The output folder is made next, and then
 * Decode takes the jobs one after another: read, decode, shrink if asked, encode, write. A file
 * that fails is reported and the others still run; the failure is remembered only for the exit
 * status.
 */
#include "cli/decode_command.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

#include "decoder/xqi_decoder.h"
#include "io/xqi_file_bytes.h"
#include "decoder/ycbcr_to_rgb.h"
#include "encoder/xqi_format.h"
#include "io/file_identity.h"
#include "io/output_folder.h"
#include "io/path_text.h"
#include "io/whole_file.h"
#include "io/write_all.h"
#include "picture/area_average_scaler.h"
#include "picture/fit_size.h"
#include "cli/option_parser.h"
#include "cli/picture_encoding.h"
#include "cli/reporter.h"
#include "cli/standard_streams.h"
#include "cli/usage_error.h"

namespace ruvelo::cli {

// The upper limit of --size is written out here but comes from kMaxXqiWidth in the parsing, so the
// two have to be kept in step.
const char* const kDecodeHelp =
    R"(Usage: ruvelo-cli decode [options] FILE.xqi...

Decode XQI files into PNG or BMP pictures, chosen by the output's
extension or by --format. Without -o or -d each picture is written beside
its file as .png (or as --format says). An existing picture is replaced
once the new one is complete.

A FILE of - is read from standard input and needs -o. With -o - the
picture goes to standard output, written only once it is complete, and
needs --format; the 'wrote' line then goes to standard error. Neither
may be a terminal.

Options:
  -o, --output PICTURE  write to PICTURE (only with one file), ending in
                        .png or .bmp unless --format is given; - for
                        standard output
  -d, --output-dir DIR  write the pictures into DIR instead, made (with the
                        folders above it) if it does not exist
      --format FORMAT   png or bmp: needed with -o - and with a name that
                        ends in neither; without -o it picks the extension
                        (a name ending in the other one is refused)
  -s, --size N          shrink the picture so that its longer side is at
                        most N pixels (1 to 65520), keeping its shape;
                        each pixel is the average of the area it covers.
                        A picture that fits already is written as it is;
                        one at least 8 times as large on each side is
                        scaled from the averages of its 8 x 8 blocks
      --quiet           print nothing but errors
  -h, --help            show this help
  --                    end of options: every later argument is a file

Examples:
  ruvelo-cli decode holiday.xqi --format bmp
      writes holiday.bmp beside holiday.xqi
  ruvelo-cli decode - -o - --format png < holiday.xqi | display
      from a pipe into a pipe
  ruvelo-cli decode -s 256 holiday.xqi -o thumb.png
      a picture no larger than 256 x 256
  ruvelo-cli decode -d pictures *.xqi
      every file as a PNG into pictures/

Exit status: 0 when every picture was written, 1 when any file is not a
valid XQI stream or its picture could not be written (the others are still
decoded), 2 for a usage error.
)";

namespace {

namespace fs = std::filesystem;

// The options as typed, where an empty optional means the option was not given. Only the size has
// been checked at this stage; the format and the combinations are judged in PlanJobs.
struct DecodeOptions {
    std::vector<fs::path> inputs;
    std::optional<fs::path> output;
    std::optional<fs::path> outputDir;
    std::optional<std::string> format;  // as given to --format
    std::optional<int> size;            // the longest side asked for
    bool quiet = false;
};

// One file and the picture it becomes.
struct DecodeJob {
    // By the time a job exists its format is settled, so the writing step does not look at the
    // extension again. Input and output can each be - for a standard stream.
    fs::path input;
    fs::path output;
    std::string format;  // "PNG" or "BMP"
};

// "PNG" or "BMP" for a --format value or an extension without its dot; nothing for any other.
std::optional<std::string> FormatNamed(std::string name) {
    // The cast matters because toupper is undefined for negative values other than EOF, which a
    // plain char can hold for bytes beyond ASCII. The result is in capitals, the one spelling that
    // PlanJob and WritePicture compare with.
    for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (name == "PNG" || name == "BMP") return name;
    return std::nullopt;
}

std::optional<std::string> FormatOfExtension(const fs::path& output) {
    const std::string extension = PathText(output.extension());
    // Without this, substr(1) would throw on a name that has no extension. A name such as .png
    // counts as having none, since std::filesystem takes a leading dot as part of the stem.
    if (extension.empty()) return std::nullopt;
    return FormatNamed(extension.substr(1));
}

std::string Lowercase(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Into a file, or whole into standard output; why not, when not written.
std::optional<std::string> WriteOutput(const std::vector<std::uint8_t>& bytes, const fs::path& output) {
    if (IsStandardStream(output)) {
        std::uintmax_t sent = 0;
        // Bytes already sent to a pipe cannot be taken back, so the message says how far the write
        // got.
        const std::error_code error = WriteAll(STDOUT_FILENO, bytes.data(), bytes.size(), sent);
        if (!error) return std::nullopt;
        return "Could not write the picture after " + std::to_string(sent) + " of its " +
               std::to_string(bytes.size()) + " bytes (" + error.message() + ")";
    }
    const WholeFileResult written = WriteWholeFile(output, bytes);
    if (!written.Ok()) return written.Message();
    return std::nullopt;
}

// The picture at 1/8 (the blocks' DC terms) when it is at least as large as
// the picture bounded by `bound`: a thumbnail of the largest picture then
// costs a fraction of a whole decode's time and 1/64 of its memory.
XqiScale ScaleForBound(std::span<const std::uint8_t> stream, int bound) {
    const Result<XqiSize> header = ReadXqiSize(stream);
    if (!header.Ok()) return XqiScale::Whole;  // refused by the decode, in its words
    // The target is worked out from the header alone, before any decoding. A 4096 x 2048 picture
    // bounded by 256 becomes 256 x 128, which the 1/8 picture of 512 x 256 covers; bounded by 1024
    // it becomes 1024 x 512, which needs the whole decode.
    const PictureSize to = FitWithin({header->width, header->height}, {bound, bound});
    return ScaleForAtLeast(header.Value(), to.width, to.height);
}

// Encodes the whole picture first, so that a failure leaves no file behind.
std::optional<std::string> WritePicture(const std::vector<std::uint8_t>& rgb, int width, int height,
                                        const DecodeJob& job) {
    std::optional<std::vector<std::uint8_t>> encoded;
    // PlanJob lets only PNG and BMP into a job, so the other branch needs no test of its own.
    if (job.format == "PNG") {
        encoded = EncodePng(rgb.data(), width, height);
    } else {
        encoded = EncodeBmp(rgb.data(), width, height);
    }
    if (!encoded) return "Could not encode the picture as " + job.format;
    return WriteOutput(*encoded, job.output);
}

// The picture at its size or bounded by `size`, written; false when the
// file or the write failed, which the reporter has been told.
bool Decode(const DecodeJob& job, std::optional<int> size, Reporter& reporter) {
    // Declared outside the inner block because the pixels must outlive the stream and the planes
    // they are made from.
    std::vector<std::uint8_t> rgb;
    PictureSize whole;  // the stream's
    int width = 0;      // of rgb
    int height = 0;
    std::optional<std::string> writeError;
    // Running out of memory in any step, from reading to writing, becomes a failure of this one
    // file, so the files after it still get their turn.
    try {
        {
            // The stream and the planes are let go before the picture is encoded.
            const Result<std::vector<std::uint8_t>> read = ReadXqiInput(job.input);
            // When the read failed the scale is of no account, since the next line passes the read
            // error on without decoding.
            const XqiScale scale = read.Ok() && size ? ScaleForBound(read.Value(), *size) : XqiScale::Whole;
            // Turning a read error into a failed decode leaves a single error path below.
            const Result<DecodedXqi> decoded = read.Ok() ? DecodeXqi(read.Value(), scale) : Failure{read.Error()};
            if (!decoded.Ok()) {
                // Trouble with reading or decoding is reported under the input's name, whereas
                // failures after this block go under the output's.
                reporter.Error(InputName(job.input), decoded.Error());
                return false;
            }
            const DecodedPlanes& planes = decoded->planes;
            // Kept apart from the planes' size, which is smaller when the picture was decoded at
            // 1/8.
            whole = {decoded->info.width, decoded->info.height};
            width = planes.width;
            height = planes.height;
            rgb = ConvertToRgb(planes);
        }
        if (size) {
            const PictureSize from{width, height};
            // Computed from the stream's full size, not from the decoded one, so the result has
            // the same dimensions whichever scale was decoded.
            const PictureSize to = FitWithin(whole, {*size, *size});
            // Equal sizes mean there is nothing left to do: either the picture fitted already, or
            // the 1/8 decode hit the target exactly, as 2048 x 1024 does with a bound of 256.
            if (to != from) {
                rgb = ScaleDownByAreaAverage(rgb.data(), from, to);
                width = int(to.width);
                height = int(to.height);
            }
        }
        writeError = WritePicture(rgb, width, height, job);
    } catch (const std::bad_alloc&) {
        writeError = "Not enough memory for the picture";
    }
    const std::string outputName = OutputName(job.output);
    if (writeError) {
        reporter.Error(outputName, *writeError);
        return false;
    }
    // These are the dimensions of the picture written, after any shrinking.
    reporter.Note("wrote " + outputName + " (" + std::to_string(width) + " x " + std::to_string(height) + ")");
    return true;
}

// The picture `input` becomes and its format, or the usage error that stops it.
Result<DecodeJob> PlanJob(const DecodeOptions& options, const fs::path& input) {
    // Stays empty until --format or the output's extension settles it, and that emptiness is what
    // the checks below test.
    std::optional<std::string> format;
    if (options.format) {
        format = FormatNamed(*options.format);
        if (!format) return Failure{"--format must be png or bmp (got '" + *options.format + "')"};
    }
    // Used only for names derived from the input; a name given with -o is taken as it is.
    const std::string extension = "." + Lowercase(format.value_or("png"));
    fs::path output;
    if (options.output) {
        output = *options.output;
    } else if (options.outputDir) {
        // Only the last part of the input's path is used, so a/x.xqi and b/x.xqi both lead to
        // x.png in the folder. PlanJobs refuses such a pair.
        output = *options.outputDir / fs::path(input.filename()).replace_extension(extension);
    } else {
        // Piped input does not get this far without -o, because PlanJobs has turned it away, so
        // there is a file name to work with.
        output = fs::path(input).replace_extension(extension);
    }
    if (IsStandardStream(output)) {
        if (!format) {
            return Failure{"Standard output has no extension to choose the format by: give --format png or bmp"};
        }
    } else if (const std::optional<std::string> named = FormatOfExtension(output); !format) {
        if (!named) {
            return Failure{"The output must end in .png or .bmp, or --format must say which (got '" +
                           ShownName(PathText(output)) + "')"};
        }
        format = named;
    } else if (named && named != format) {
        // Only a name ending in the other format is a conflict: out.bmp with --format png stops
        // here, while out.img has no extension known here and is written as PNG.
        return Failure{"--format " + Lowercase(*format) + " disagrees with the output's name " + OutputName(output)};
    }
    // An input that already ends in .png would be given its own name as the output, and the
    // picture would then take the place of its source. Standard streams are left out, as - names
    // no file.
    if (!IsStandardStream(input) && !IsStandardStream(output) && FileIdentity(input) == FileIdentity(output)) {
        return Failure{"The output " + OutputName(output) + " would replace the file itself"};
    }
    // Format is set on every way to this line: by --format, or from the extension when --format
    // was absent. Standard output without a format has already returned.
    return DecodeJob{input, output, *format};
}

// Every file's job, or the usage error that stops them all before anything is written.
Result<std::vector<DecodeJob>> PlanJobs(const DecodeOptions& options) {
    const std::vector<fs::path>& inputs = options.inputs;
    if (inputs.empty()) return Failure{"No file given"};
    const auto piped = std::count_if(inputs.begin(), inputs.end(), IsStandardStream);
    if (piped > 1) return Failure{"Standard input ('-') can be read only once"};
    // A folder given with -d does not help here, since the name inside it would still come from
    // the input.
    if (piped == 1 && !options.output) {
        return Failure{"Standard input ('-') has no name to make an output name from: give -o PICTURE, or -o - for "
                       "standard output"};
    }
    // Has to come before the planning loop, where several inputs with one -o would otherwise be
    // reported as two files writing the same output.
    if (options.output && inputs.size() > 1) return Failure{"--output takes one file; use --output-dir for several"};
    if (options.output && options.outputDir) return Failure{"--output and --output-dir cannot be used together"};
    std::vector<DecodeJob> jobs;
    std::map<fs::path, fs::path> writerOf;  // output identity -> the file writing it
    for (const fs::path& input : inputs) {
        Result<DecodeJob> job = PlanJob(options, input);
        if (!job.Ok()) return Failure{job.Error()};
        if (!IsStandardStream(job->output)) {
            // emplace leaves an existing entry alone when the key is taken, so first->second is
            // the earlier input, and the message can name both files.
            const auto [first, inserted] = writerOf.emplace(FileIdentity(job->output), input);
            if (!inserted) {
                return Failure{InputName(first->second) + " and " + InputName(input) + " would both write " +
                               OutputName(job->output)};
            }
        }
        // Moved only now, after the output has been used for the check above.
        jobs.push_back(std::move(job.Value()));
    }
    const bool toStandardOutput = options.output && IsStandardStream(*options.output);
    // Asked last, so mistakes in the arguments themselves are reported ahead of a complaint about
    // the terminal.
    if (const std::optional<std::string> refusal = TerminalRefusal(piped > 0, toStandardOutput)) {
        return Failure{*refusal};
    }
    return jobs;
}

}  // namespace

// Returns the exit status: 0 when every picture was written or help was shown, 2 for a usage
// error, 1 for other failures.
int RunDecode(const std::vector<std::string>& arguments) {
    static constexpr OptionSpec kOptions[] = {
        {'o', "output", OptionSpec::Value::Required},
        {'d', "output-dir", OptionSpec::Value::Required},
        {0, "format", OptionSpec::Value::Required},
        {'s', "size", OptionSpec::Value::Required},
        {0, "quiet"},
        {'h', "help"},
    };
    const ParsedArguments parsed = ParseArguments(arguments, kOptions);
    if (!parsed.Ok()) return ReportUsageError(*parsed.error, "decode");
    // Comes before the size, the format and the inputs are looked at, so --help is answered even
    // if those are wrong; an error from the parser itself still goes first.
    if (parsed.Has("help")) {
        std::fputs(kDecodeHelp, stdout);
        return 0;
    }
    DecodeOptions options;
    options.quiet = parsed.Has("quiet");
    if (const ParsedOption* given = parsed.Last("output")) options.output = PathFromText(*given->value);
    if (const ParsedOption* given = parsed.Last("output-dir")) options.outputDir = PathFromText(*given->value);
    if (const ParsedOption* given = parsed.Last("format")) options.format = *given->value;
    if (const ParsedOption* given = parsed.Last("size")) {
        // The format's greatest width serves as the limit for the longer side, whichever side that
        // is.
        options.size = ParseWholeNumber(*given->value, 1, kMaxXqiWidth);
        if (!options.size) {
            return ReportUsageError("--size must be a whole number from 1 to " + std::to_string(kMaxXqiWidth) +
                                        " (got '" + *given->value + "')",
                                    "decode");
        }
    }
    for (const std::string& operand : parsed.operands) options.inputs.push_back(PathFromText(operand));
    const Result<std::vector<DecodeJob>> jobs = PlanJobs(options);
    if (!jobs.Ok()) return ReportUsageError(jobs.Error(), "decode");

    const bool toStandardOutput = options.output && IsStandardStream(*options.output);
    // When the picture goes to standard output, the notes have to go elsewhere or they would end
    // up among its bytes.
    Reporter reporter(options.quiet, jobs->size(), toStandardOutput ? stderr : stdout, "decoded");
    if (options.outputDir) {
        // Made only after the planning has succeeded, so a usage error found there leaves no new
        // folder behind.
        const OutputFolderResult folder = MakeOutputFolder(*options.outputDir);
        if (!folder.Ok()) {
            reporter.Error(ShownName(PathText(*options.outputDir)), folder.Message());
            // A path that is not a folder counts as a mistake in the arguments, status 2; other
            // failures to make it give 1.
            return folder.status == OutputFolderResult::Status::NotAFolder ? 2 : 1;
        }
    }
    bool anyFailed = false;
    for (const DecodeJob& job : jobs.Value()) {
        // The call stands on its own line, because inside the || below it would be skipped after
        // the first failure and the remaining files would not be decoded.
        const bool written = Decode(job, options.size, reporter);
        anyFailed = anyFailed || !written;
        reporter.Finished(job.input, written ? PictureOutcome::Converted : PictureOutcome::Failed);
    }
    reporter.Summary();
    return anyFailed ? 1 : 0;
}

}  // namespace ruvelo::cli
