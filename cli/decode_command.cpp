#include "decode_command.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "decoder/xqi_decoder.h"
#include "decoder/xqi_file_bytes.h"
#include "decoder/ycbcr_to_rgb.h"
#include "io/replacing_file.h"
#include "file_identity.h"
#include "option_parser.h"
#include "picture_encoding.h"
#include "usage_error.h"

namespace ruvelo::cli {

const char* const kDecodeHelp =
    R"(Usage: ruvelo-cli decode [options] FILE.xqi

Decode an XQI file into a PNG or BMP picture, chosen by the output's
extension. Without -o the picture is written beside the file as .png.
An existing picture is replaced once the new one is complete.

Options:
  -o, --output PICTURE  write to PICTURE, ending in .png or .bmp
      --quiet           print nothing but errors
  -h, --help            show this help
  --                    end of options: the next argument is the file

Exit status: 0 when the picture was written, 1 when the file is not a
valid XQI stream or the picture could not be written, 2 for a usage error.
)";

namespace {

namespace fs = std::filesystem;

struct DecodeOptions {
    fs::path input;
    fs::path output;
    bool quiet = false;
};

// "PNG" or "BMP", or nothing for any other extension.
std::optional<const char*> FormatFor(const fs::path& output) {
    std::string extension = output.extension().string();
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".png") return "PNG";
    if (extension == ".bmp") return "BMP";
    return std::nullopt;
}

// Encodes the whole picture first, so that a failure leaves no file behind.
std::string WritePicture(const std::vector<std::uint8_t>& rgb, int width, int height, const fs::path& output,
                         const std::string& format) {
    std::optional<std::vector<std::uint8_t>> encoded;
    if (format == "PNG") {
        encoded = EncodePng(rgb.data(), width, height);
    } else {
        encoded = EncodeBmp(rgb.data(), width, height);
    }
    if (!encoded) return "Could not encode the picture as " + format;
    std::error_code error;
    const std::unique_ptr<ReplacingFile> file = ReplacingFile::Create(output, error);
    if (!file) return "Failed to create file (" + error.message() + ")";
    file->Write(encoded->data(), encoded->size());
    if (!file->Commit(error)) return "Failed to write file (" + error.message() + ")";
    return {};
}

int Decode(const DecodeOptions& options, const char* format) {
    std::vector<std::uint8_t> rgb;
    int width = 0;
    int height = 0;
    std::string writeError;
    try {
        {
            // The stream and the planes are let go before the picture is encoded.
            const FileBytes read = ReadXqiFileBytes(options.input);
            XqiDecodeResult decoded;
            if (read.error.empty()) decoded = DecodeXqi(read.bytes);
            const std::string& error = read.error.empty() ? decoded.error : read.error;
            if (!error.empty()) {
                std::fprintf(stderr, "ruvelo-cli: %s: %s\n", options.input.c_str(), error.c_str());
                return 1;
            }
            width = decoded.planes.width;
            height = decoded.planes.height;
            rgb = ConvertToRgb(decoded.planes);
        }
        writeError = WritePicture(rgb, width, height, options.output, format);
    } catch (const std::bad_alloc&) {
        writeError = "Not enough memory for the picture";
    }
    if (!writeError.empty()) {
        std::fprintf(stderr, "ruvelo-cli: %s: %s\n", options.output.c_str(), writeError.c_str());
        return 1;
    }
    if (!options.quiet) std::printf("wrote %s (%d x %d)\n", options.output.c_str(), width, height);
    return 0;
}

}  // namespace

int RunDecode(const std::vector<std::string>& arguments) {
    static constexpr OptionSpec kOptions[] = {
        {'o', "output", OptionSpec::Value::Required},
        {0, "quiet"},
        {'h', "help"},
    };
    const ParsedArguments parsed = ParseArguments(arguments, kOptions);
    if (!parsed.Ok()) return ReportUsageError(parsed.error, "decode");
    if (parsed.Has("help")) {
        std::fputs(kDecodeHelp, stdout);
        return 0;
    }
    DecodeOptions options;
    options.quiet = parsed.Has("quiet");
    std::optional<fs::path> output;
    if (const ParsedOption* given = parsed.Last("output")) output = *given->value;
    const std::vector<std::string>& inputs = parsed.operands;
    if (inputs.empty()) return ReportUsageError("no file given", "decode");
    if (inputs.size() > 1) return ReportUsageError("decode takes one file", "decode");
    options.input = inputs.front();
    options.output = output ? *output : fs::path(options.input).replace_extension(".png");
    const std::optional<const char*> format = FormatFor(options.output);
    if (!format) {
        return ReportUsageError("the output must end in .png or .bmp (got '" + options.output.string() + "')",
                                "decode");
    }
    if (FileIdentity(options.input) == FileIdentity(options.output)) {
        return ReportUsageError("the output " + options.output.string() + " would replace the file itself", "decode");
    }
    return Decode(options, *format);
}

}  // namespace ruvelo::cli
