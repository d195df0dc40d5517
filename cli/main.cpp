// ruvelo-cli: converts pictures into XQI files from the command line.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/convert_command.h"
#include "cli/convert_options.h"
#include "cli/decode_command.h"
#include "cli/info_command.h"
#include "cli/usage_error.h"
#include "io/program_start.h"
#include "picture/library_versions.h"
#include "workers/machine_threads.h"

namespace {

constexpr const char* kHelp = R"(Usage: ruvelo-cli COMMAND [options] [FILE...]

Commands:
  convert    convert GIF, BMP, JPEG and PNG pictures into XQI files
  info       check XQI files and describe what they hold
  decode     decode an XQI file into a PNG or BMP picture

Options:
  -h, --help     show this help; 'ruvelo-cli convert --help' (or
                 'ruvelo-cli help convert') shows the options of a command
  --version      show the version, and those of the picture libraries

A FILE of - is standard input, and -o - standard output, for pipes.

Examples:
  ruvelo-cli convert -q 4 holiday.jpg
      writes holiday.xqi beside holiday.jpg, at quantiser 4
  curl -s https://example.org/photo.jpg | ruvelo-cli convert - -o - > photo.xqi
      from a pipe into a pipe
)";

// Parsing only reports an outcome; printing the help or the usage error happens here, and only Run
// leaves the switch to start work. The machine's thread count is looked up here and handed to the
// parser.
int Convert(const std::vector<std::string>& arguments) {
    const ruvelo::cli::ParsedConvert parsed = ruvelo::cli::ParseConvertOptions(arguments, ruvelo::MachineThreads());
    switch (parsed.outcome) {
    case ruvelo::cli::ParsedConvert::Outcome::Help:
        std::fputs(ruvelo::cli::kConvertHelp, stdout);
        return 0;
    case ruvelo::cli::ParsedConvert::Outcome::UsageError:
        return ruvelo::cli::ReportUsageError(parsed.error, "convert");
    case ruvelo::cli::ParsedConvert::Outcome::Run:
        break;
    }
    return ruvelo::cli::RunConvert(parsed.options);
}

// `arguments` follow the command's name.
int RunCommand(const std::string& command, const std::vector<std::string>& arguments) {
    // Names match exactly, and the status of the command becomes that of the process. 'help' with
    // a wrong name also ends up at the last line, so 'help foo' reports foo as unknown.
    if (command == "convert") return Convert(arguments);
    if (command == "info") return ruvelo::cli::RunInfo(arguments);
    if (command == "decode") return ruvelo::cli::RunDecode(arguments);
    return ruvelo::cli::ReportUsageError("Unknown command '" + command + "'");
}

}  // namespace

// StartProgram leaves out the program name, so the first element is the command.
int main(int argc, char** argv) {
    const std::vector<std::string> arguments = ruvelo::StartProgram(argc, argv);
    if (arguments.empty()) return ruvelo::cli::ReportUsageError("No command given");
    // "help convert" is "convert --help".
    if (arguments[0] == "help" && arguments.size() > 1) return RunCommand(arguments[1], {"--help"});
    // The list is not empty here, and 'help' with a name after it has already returned, so only a
    // bare 'help' reaches the next test. -h and --version count only as the first word; after a
    // command they belong to that command's own parser.
    const std::string& command = arguments[0];
    if (command == "-h" || command == "--help" || command == "help") {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (command == "--version") {
        std::printf("ruvelo-cli %s\n", RUVELO_VERSION);
        for (const std::string& library : ruvelo::PictureLibraryVersions()) std::printf("%s\n", library.c_str());
        return 0;
    }
    // With nothing after the command the range is empty, and the command itself decides whether
    // that is an error: a bare 'info' answers that no file was given.
    return RunCommand(command, {arguments.begin() + 1, arguments.end()});
}
