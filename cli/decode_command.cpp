#include "decode_command.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "decoder/xqi_decoder.h"
#include "decoder/xqi_file_bytes.h"
#include "io/replacing_file.h"
#include "file_identity.h"
#include "picture/xqi_picture.h"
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
std::string WritePicture(const QImage& image, const fs::path& output, const char* format) {
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format)) return std::string("Could not encode the picture as ") + format;
    std::error_code error;
    const std::unique_ptr<ReplacingFile> file = ReplacingFile::Create(output, error);
    if (!file) return "Failed to create file (" + error.message() + ")";
    file->Write(reinterpret_cast<const std::uint8_t*>(encoded.constData()), std::size_t(encoded.size()));
    if (!file->Commit(error)) return "Failed to write file (" + error.message() + ")";
    return {};
}

int Decode(const DecodeOptions& options, const char* format) {
    QImage image;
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
        image = XqiPlanesToImage(decoded.planes);
    }
    const std::string writeError =
        image.isNull() ? "Not enough memory for the picture" : WritePicture(image, options.output, format);
    if (!writeError.empty()) {
        std::fprintf(stderr, "ruvelo-cli: %s: %s\n", options.output.c_str(), writeError.c_str());
        return 1;
    }
    if (!options.quiet) {
        std::printf("wrote %s (%d x %d)\n", options.output.c_str(), image.width(), image.height());
    }
    return 0;
}

}  // namespace

int RunDecode(const std::vector<std::string>& arguments) {
    DecodeOptions options;
    std::vector<fs::path> inputs;
    std::optional<fs::path> output;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            inputs.emplace_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "-h" || argument == "--help") {
            std::fputs(kDecodeHelp, stdout);
            return 0;
        } else if (argument == "--quiet") {
            options.quiet = true;
        } else if (argument == "-o" || argument == "--output") {
            if (i + 1 >= arguments.size()) return ReportUsageError("option '" + argument + "' needs a value", "decode");
            output = arguments[++i];
        } else if (argument.starts_with("--output=")) {
            output = argument.substr(9);
        } else if (argument.starts_with("-o")) {
            output = argument.substr(2);
        } else {
            return ReportUsageError("unknown option '" + argument + "'", "decode");
        }
    }
    if (inputs.empty()) return ReportUsageError("no file given", "decode");
    if (inputs.size() > 1) return ReportUsageError("decode takes one file", "decode");
    if (output && output->empty()) return ReportUsageError("option '--output' needs a value", "decode");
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
