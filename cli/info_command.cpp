/*
 * Checks XQI files one after another and prints what each holds, as aligned text or as one JSON
 * array. RunInfo settles every usage error before it prints a description, then passes each file
 * through Describe, which joins the read and the parse into one result. An error goes to standard
 * error in both modes; a good result goes to PrintText or JsonObject, and JsonObject takes bad
 * ones too. The loop carries on past a bad file and only remembers it for the exit status.
 */
#include "cli/info_command.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "common/json_string.h"
#include "decoder/xqi_decoder.h"
#include "io/path_text.h"
#include "cli/option_parser.h"
#include "cli/standard_streams.h"
#include "cli/usage_error.h"

namespace ruvelo::cli {

const char* const kInfoHelp =
    R"(Usage: ruvelo-cli info [--json] FILE.xqi...

Check each XQI file from start to end and describe it: width and height,
the palette (its 16 words in hex) if it has one, the number of slices, the
quantiser as -q gives it with the scale the slices store (half of it; a
range when the slices or macroblocks differ), the file size and the bits
per pixel. A FILE of - is read from standard
input, named "standard input" in the description ("-" in --json).

Options:
      --json    one JSON array for scripts: an object per file, with
                "file" and either "error" or the fields above
                ("quantiser" is null when it differs within the file)
  -h, --help    show this help
  --            end of options: every later argument is a file

Exit status: 0 when every file is a valid XQI stream, 1 when any is not
(the others are still described), 2 for a usage error.
)";

namespace {

namespace fs = std::filesystem;

struct Described {
    fs::path file;
    Result<XqiInfo> result;
};

// Counts the whole file size, not just the coded slices: 38400 bytes at 640 x 480 give 8 * 38400 /
// 307200 = 1.0. Width and height become double before they are multiplied, so a large picture
// cannot overflow int.
double BitsPerPixel(const XqiInfo& info) {
    return 8.0 * double(info.byteCount) / (double(info.width) * double(info.height));
}

// Eight digits and the terminating zero fill the nine bytes; small words are padded, so 0xFF00
// gives 0000FF00.
std::string HexWord(std::uint32_t word) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", word);
    return text;
}

// "6 (scale 3)": the quantiser a user gives -q, which the slices hold
// halved; "4 to 8 (scale 2 to 4)" when they differ. An odd -q was stored as
// the even one below it, which is what a decoder uses.
std::string QuantiserText(const XqiInfo& info) {
    const int low = info.minQuantiserScale;
    const int high = info.maxQuantiserScale;
    if (low == high) return std::to_string(2 * low) + " (scale " + std::to_string(low) + ")";
    return std::to_string(2 * low) + " to " + std::to_string(2 * high) + " (scale " + std::to_string(low) + " to " +
           std::to_string(high) + ")";
}

// Only for a result that is Ok, since Value is taken unchecked.
void PrintText(const Described& described, bool afterAnother) {
    const XqiInfo& info = described.result.Value();
    std::printf("%s%s\n", afterAnother ? "\n" : "", InputName(described.file).c_str());
    std::printf("  size             %d x %d\n", info.width, info.height);
    if (!info.palette) {
        std::printf("  palette          none\n");
    } else {
        for (std::size_t i = 0; i < info.palette->size(); ++i) {
            // Eight words to a line: words 0 to 7 follow the label, and word 8 starts a new line
            // indented to the same column.
            const char* lead = i == 0 ? "  palette         " : i % 8 == 0 ? "\n                  " : "";
            std::printf("%s %s", lead, HexWord((*info.palette)[i]).c_str());
        }
        std::printf("\n");
    }
    std::printf("  slices           %d\n", info.sliceCount);
    std::printf("  quantiser        %s\n", QuantiserText(info).c_str());
    std::printf("  file size        %zu bytes\n", info.byteCount);
    std::printf("  bits per pixel   %.3f\n", BitsPerPixel(info));
}

std::string JsonObject(const Described& described) {
    // PathText, not InputName, keeps standard input as - here, so a script gets back the name it
    // passed.
    std::string json = "{\"file\": " + JsonString(PathText(described.file));
    if (!described.result.Ok()) return json + ", \"error\": " + JsonString(described.result.Error()) + "}";
    const XqiInfo& info = described.result.Value();
    json += ", \"width\": " + std::to_string(info.width) + ", \"height\": " + std::to_string(info.height);
    json += ", \"palette\": ";
    if (!info.palette) {
        json += "null";
    } else {
        for (std::size_t i = 0; i < info.palette->size(); ++i) {
            json += (i == 0 ? "[\"" : ", \"") + HexWord((*info.palette)[i]) + "\"";
        }
        json += "]";
    }
    json += ", \"slices\": " + std::to_string(info.sliceCount);
    json += ", \"quantiser\": ";
    // Doubled back to the -q value; scales 2 to 4 give null here, and the two fields after it then
    // carry the 2 and the 4 undoubled.
    json += info.minQuantiserScale == info.maxQuantiserScale ? std::to_string(2 * info.minQuantiserScale) : "null";
    json += ", \"quantiserScaleMin\": " + std::to_string(info.minQuantiserScale);
    json += ", \"quantiserScaleMax\": " + std::to_string(info.maxQuantiserScale);
    json += ", \"bytes\": " + std::to_string(info.byteCount);
    char bitsPerPixel[32];
    std::snprintf(bitsPerPixel, sizeof bitsPerPixel, "%.4f", BitsPerPixel(info));
    return json + ", \"bitsPerPixel\": " + bitsPerPixel + "}";
}

Described Describe(const fs::path& file) {
    const Result<std::vector<std::uint8_t>> read = ReadXqiInput(file);
    // A failed read becomes the same kind of failure as a bad stream, so the caller has one check
    // to make.
    return {file, read.Ok() ? ReadXqiInfo(read.Value()) : Failure{read.Error()}};
}

}  // namespace

int RunInfo(const std::vector<std::string>& arguments) {
    static constexpr OptionSpec kOptions[] = {{0, "json"}, {'h', "help"}};
    const ParsedArguments parsed = ParseArguments(arguments, kOptions);
    if (!parsed.Ok()) return ReportUsageError(*parsed.error, "info");
    if (parsed.Has("help")) {
        std::fputs(kInfoHelp, stdout);
        return 0;
    }
    const bool json = parsed.Has("json");
    std::vector<fs::path> files;
    for (const std::string& operand : parsed.operands) files.push_back(PathFromText(operand));
    if (files.empty()) return ReportUsageError("No file given", "info");
    // A second - would find the stream already read to its end.
    const auto piped = std::count_if(files.begin(), files.end(), IsStandardStream);
    if (piped > 1) return ReportUsageError("Standard input ('-') can be read only once", "info");
    if (const std::optional<std::string> refusal = TerminalRefusal(piped > 0, false)) {
        return ReportUsageError(*refusal, "info");
    }

    bool anyBad = false;
    bool anyPrinted = false;
    if (json) std::printf("[\n");
    for (std::size_t i = 0; i < files.size(); ++i) {
        const Described described = Describe(files[i]);
        if (!described.result.Ok()) {
            anyBad = true;
            // Printed in --json mode as well, so the reason shows even when the array goes to a
            // file.
            std::fprintf(stderr, "ruvelo-cli: %s: %s\n", InputName(files[i]).c_str(),
                         described.result.Error().c_str());
        }
        if (json) {
            // Every file yields an object here, bad ones included, so the index alone decides the
            // comma; JSON allows none after the last.
            std::printf("  %s%s\n", JsonObject(described).c_str(), i + 1 < files.size() ? "," : "");
        } else if (described.result.Ok()) {
            // The flag tracks printed descriptions and not files: when the first file is bad, the
            // second must not begin with a blank line.
            PrintText(described, anyPrinted);
            anyPrinted = true;
        }
    }
    if (json) std::printf("]\n");
    return anyBad ? 1 : 0;
}

}  // namespace ruvelo::cli
