#include "cli/decode_command.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "decoder/xqi_decoder.h"
#include "decoder/xqi_file_bytes.h"
#include "decoder/ycbcr_to_rgb.h"
#include "encoder/xqi_format.h"
#include "io/whole_file.h"
#include "io/write_all.h"
#include "cli/area_downscale.h"
#include "cli/file_identity.h"
#include "cli/option_parser.h"
#include "cli/picture_encoding.h"
#include "cli/standard_streams.h"
#include "cli/usage_error.h"

namespace ruvelo::cli {

const char* const kDecodeHelp =
    R"(Usage: ruvelo-cli decode [options] FILE.xqi

Decode an XQI file into a PNG or BMP picture, chosen by the output's
extension or by --format. Without -o the picture is written beside the
file as .png (or as --format says). An existing picture is replaced once
the new one is complete.

A FILE of - is read from standard input and needs -o. With -o - the
picture goes to standard output, written only once it is complete, and
needs --format; the 'wrote' line then goes to standard error. Neither
may be a terminal.

Options:
  -o, --output PICTURE  write to PICTURE, ending in .png or .bmp unless
                        --format is given; - for standard output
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
  --                    end of options: the next argument is the file

Examples:
  ruvelo-cli decode holiday.xqi --format bmp
      writes holiday.bmp beside holiday.xqi
  ruvelo-cli decode - -o - --format png < holiday.xqi | display
      from a pipe into a pipe
  ruvelo-cli decode -s 256 holiday.xqi -o thumb.png
      a picture no larger than 256 x 256

Exit status: 0 when the picture was written, 1 when the file is not a
valid XQI stream or the picture could not be written, 2 for a usage error.
)";

namespace {

namespace fs = std::filesystem;

struct DecodeOptions {
    fs::path input;
    fs::path output;
    std::string format;       // "PNG" or "BMP"
    std::optional<int> size;  // the longest side asked for
    bool quiet = false;
};

// "PNG" or "BMP" for a --format value or an extension without its dot; nothing for any other.
std::optional<std::string> FormatNamed(std::string name) {
    for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (name == "PNG" || name == "BMP") return name;
    return std::nullopt;
}

std::optional<std::string> FormatOfExtension(const fs::path& output) {
    const std::string extension = output.extension().string();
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
    const PictureSize to = FitWithin({header->width, header->height}, bound);
    return ScaleForAtLeast(header.Value(), to.width, to.height);
}

// Encodes the whole picture first, so that a failure leaves no file behind.
std::optional<std::string> WritePicture(const std::vector<std::uint8_t>& rgb, int width, int height,
                                        const DecodeOptions& options) {
    std::optional<std::vector<std::uint8_t>> encoded;
    if (options.format == "PNG") {
        encoded = EncodePng(rgb.data(), width, height);
    } else {
        encoded = EncodeBmp(rgb.data(), width, height);
    }
    if (!encoded) return "Could not encode the picture as " + options.format;
    return WriteOutput(*encoded, options.output);
}

int Decode(const DecodeOptions& options) {
    std::vector<std::uint8_t> rgb;
    PictureSize whole;  // the stream's
    int width = 0;      // of rgb
    int height = 0;
    std::optional<std::string> writeError;
    try {
        {
            // The stream and the planes are let go before the picture is encoded.
            const Result<std::vector<std::uint8_t>> read = ReadXqiInput(options.input);
            const XqiScale scale = read.Ok() && options.size ? ScaleForBound(read.Value(), *options.size)
                                                             : XqiScale::Whole;
            const Result<DecodedXqi> decoded = read.Ok() ? DecodeXqi(read.Value(), scale) : Failure{read.Error()};
            if (!decoded.Ok()) {
                std::fprintf(stderr, "ruvelo-cli: %s: %s\n", InputName(options.input).c_str(),
                             decoded.Error().c_str());
                return 1;
            }
            const DecodedPlanes& planes = decoded->planes;
            whole = {decoded->info.width, decoded->info.height};
            width = planes.width;
            height = planes.height;
            rgb = ConvertToRgb(planes);
        }
        if (options.size) {
            const PictureSize from{width, height};
            const PictureSize to = FitWithin(whole, *options.size);
            if (to != from) {
                rgb = DownscaleByArea(rgb.data(), from, to);
                width = to.width;
                height = to.height;
            }
        }
        writeError = WritePicture(rgb, width, height, options);
    } catch (const std::bad_alloc&) {
        writeError = "Not enough memory for the picture";
    }
    const std::string outputName = OutputName(options.output);
    if (writeError) {
        std::fprintf(stderr, "ruvelo-cli: %s: %s\n", outputName.c_str(), writeError->c_str());
        return 1;
    }
    if (!options.quiet) {
        std::fprintf(IsStandardStream(options.output) ? stderr : stdout, "wrote %s (%d x %d)\n", outputName.c_str(),
                     width, height);
    }
    return 0;
}

// The options checked against each other: the usage error, or none when they fit.
std::optional<std::string> Settle(DecodeOptions& options, const std::optional<fs::path>& output,
                   const std::optional<std::string>& formatGiven) {
    std::optional<std::string> format;
    if (formatGiven) {
        format = FormatNamed(*formatGiven);
        if (!format) return "--format must be png or bmp (got '" + *formatGiven + "')";
    }
    if (!output && IsStandardStream(options.input)) {
        return "Standard input ('-') has no name to make an output name from: give -o PICTURE, or -o - for "
               "standard output";
    }
    const std::string extension = "." + Lowercase(format.value_or("png"));
    options.output = output ? *output : fs::path(options.input).replace_extension(extension);
    if (IsStandardStream(options.output)) {
        if (!format) return "Standard output has no extension to choose the format by: give --format png or bmp";
    } else if (const std::optional<std::string> named = FormatOfExtension(options.output); !format) {
        if (!named) return "The output must end in .png or .bmp, or --format must say which (got '" +
                           options.output.string() + "')";
        format = named;
    } else if (named && named != format) {
        return "--format " + Lowercase(*format) + " disagrees with the output's name " + options.output.string();
    }
    options.format = *format;
    if (!IsStandardStream(options.input) && !IsStandardStream(options.output) &&
        FileIdentity(options.input) == FileIdentity(options.output)) {
        return "The output " + options.output.string() + " would replace the file itself";
    }
    return TerminalRefusal(IsStandardStream(options.input), IsStandardStream(options.output));
}

}  // namespace

int RunDecode(const std::vector<std::string>& arguments) {
    static constexpr OptionSpec kOptions[] = {
        {'o', "output", OptionSpec::Value::Required},
        {0, "format", OptionSpec::Value::Required},
        {'s', "size", OptionSpec::Value::Required},
        {0, "quiet"},
        {'h', "help"},
    };
    const ParsedArguments parsed = ParseArguments(arguments, kOptions);
    if (!parsed.Ok()) return ReportUsageError(*parsed.error, "decode");
    if (parsed.Has("help")) {
        std::fputs(kDecodeHelp, stdout);
        return 0;
    }
    DecodeOptions options;
    options.quiet = parsed.Has("quiet");
    std::optional<fs::path> output;
    if (const ParsedOption* given = parsed.Last("output")) output = *given->value;
    std::optional<std::string> format;
    if (const ParsedOption* given = parsed.Last("format")) format = *given->value;
    if (const ParsedOption* given = parsed.Last("size")) {
        options.size = ParseWholeNumber(*given->value, 1, kMaxXqiWidth);
        if (!options.size) {
            return ReportUsageError("--size must be a whole number from 1 to " + std::to_string(kMaxXqiWidth) +
                                        " (got '" + *given->value + "')",
                                    "decode");
        }
    }
    const std::vector<std::string>& inputs = parsed.operands;
    if (inputs.empty()) return ReportUsageError("No file given", "decode");
    if (inputs.size() > 1) return ReportUsageError("decode takes one file", "decode");
    options.input = inputs.front();
    if (const std::optional<std::string> error = Settle(options, output, format)) {
        return ReportUsageError(*error, "decode");
    }
    return Decode(options);
}

}  // namespace ruvelo::cli
