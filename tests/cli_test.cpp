/*
 * Checks the ruvelo-cli picture converter at two levels: the option parser is called directly with
 * argument lists, and the built program is started as a child process on files made for the test.
 * ConvertCommand gives each program test a fresh working folder; the test puts inputs there, runs
 * the program in it, then compares exit code, stdout, stderr and the bytes written. The exit codes
 * expected are 0 for success, 1 when a picture fails, 2 for a usage error and 128 plus the signal
 * number after an interruption. Tests that need a terminal, a mount or a device node skip
 * themselves where the machine gives none.
 */
#include <gtest/gtest.h>

#include <QColorSpace>
#include <QImage>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <future>
#include <optional>
#include <regex>
#include <string_view>

#include "cli/convert_options.h"
#include "cli/option_parser.h"
#include "cli/reporter.h"
#include "decoder/xqi_decoder.h"
#include "tests/nobody_user.h"
#include "tests/pseudo_terminal.h"
#include "tests/run_program.h"
#include "tests/small_disk.h"
#include "tests/special_files.h"
#include "tests/temporary_folder.h"
#include "tests/test_names.h"
#include "tests/test_pictures.h"

namespace ruvelo {
namespace {

namespace fs = std::filesystem;
using cli::ParseConvertOptions;
using cli::ParsedConvert;
using testing::ReadBytes;
using testing::TemporaryFolder;
using testing::WriteBytes;

// The JPEG marker that starts a baseline frame header. DecoderWarningsNameTheirPicture puts stray
// bytes in front of it, and the warning expected there names marker 0xc0 for that reason.
const std::vector<std::uint8_t> kFrameMarker = {0xFF, 0xC0};
using testing::kMidGreyStream;  // mid-grey 16 x 16 at quantiser 6, full brightness

// --- Option parsing ----------------------------------------------------------

// An optional value is taken only when attached: "--fit a.jpg" is the option
// and a picture, never a box named a.jpg.
TEST(OptionParser, OptionalValuesAttachOnlyAndDashIsAnOperand) {
    using cli::OptionSpec;
    // One option whose value is optional and one that takes none, the two kinds that decide
    // whether the text after an option belongs to it.
    constexpr OptionSpec kOptions[] = {{'f', "fit", OptionSpec::Value::Optional}, {'n', "none"}};
    struct Case {
        std::vector<std::string> arguments;
        std::optional<std::string> fit;
        std::vector<std::string> operands;
    };
    // In "-nf64x48" the letter n takes no value, so parsing goes on to f, which takes the rest of
    // the argument, "64x48". In the last case "-f" stands alone, "-" is an operand, and "--" is
    // dropped and turns the "--fit" after it into an operand too.
    const Case cases[] = {
        {{"--fit", "a.jpg"}, std::nullopt, {"a.jpg"}},
        {{"--fit=64x48", "a.jpg"}, "64x48", {"a.jpg"}},
        {{"-nf64x48", "-"}, "64x48", {"-"}},
        {{"-f", "-", "--", "--fit"}, std::nullopt, {"-", "--fit"}},
    };
    for (const Case& c : cases) {
        const cli::ParsedArguments parsed = cli::ParseArguments(c.arguments, kOptions);
        ASSERT_TRUE(parsed.Ok()) << parsed.error.value_or("");
        // Asserted, not just expected, because the next line dereferences what Last("fit")
        // returns.
        ASSERT_TRUE(parsed.Has("fit"));
        // A missing value is nullopt, not an empty string, so "--fit" without a box stays distinct
        // from an option that was given some text.
        EXPECT_EQ(parsed.Last("fit")->value, c.fit) << c.arguments[0];
        EXPECT_EQ(parsed.operands, c.operands) << c.arguments[0];
    }
    // An equals sign promises a value, so "--fit=" is an error even though the value is optional;
    // it does not fall back to plain "--fit".
    EXPECT_EQ(cli::ParseArguments({"--fit="}, kOptions).error.value_or(""), "Option '--fit' needs a value");
    EXPECT_EQ(cli::ParseArguments({"--none=1"}, kOptions).error.value_or(""), "Option '--none' takes no value");
}

// Control characters are escaped; every other byte, UTF-8 included, is the name's own.
TEST(ShownName, EscapesControlCharactersOnly) {
    // The expected side holds visible escapes: newline, tab and carriage return have short forms,
    // and 0x1b and 0x7f are shown as two hex digits. A backslash that is already in the name is
    // not doubled.
    const std::pair<std::string, std::string> cases[] = {
        {"plain.jpg", "plain.jpg"},
        {"two\nlines.jpg", "two\\nlines.jpg"},
        {"tab\tcr\r.jpg", "tab\\tcr\\r.jpg"},
        {"\x1b[2Jclear.jpg", "\\x1b[2Jclear.jpg"},
        {"del\x7f.jpg", "del\\x7f.jpg"},
        {"caf\xc3\xa9 \xe5\x86\x99\xe7\x9c\x9f.jpg", "caf\xc3\xa9 \xe5\x86\x99\xe7\x9c\x9f.jpg"},
        {"back\\slash.jpg", "back\\slash.jpg"},
    };
    for (const auto& [name, shown] : cases) EXPECT_EQ(cli::ShownName(name), shown);
}

TEST(ConvertOptions, DefaultsAndEveryFormOfAValue) {
    // The second argument is the job count to use when -j is absent, so the 8 passed here has to
    // come back as options.jobs.
    const ParsedConvert defaults = ParseConvertOptions({"a.jpg"}, 8);
    ASSERT_EQ(defaults.outcome, ParsedConvert::Outcome::Run);
    EXPECT_EQ(defaults.options.quantiser, 6);
    EXPECT_EQ(defaults.options.brightness, 5);
    EXPECT_EQ(defaults.options.jobs, 8);
    EXPECT_FALSE(defaults.options.palette);

    // Just the first list spells out its type: the loop deduces its element type from it, and the
    // braced lists after it convert to that type. The last form joins the flag -n with -q and its
    // attached value, and the fifth puts the option after the picture.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-q", "12", "a.jpg"}, {"-q12", "a.jpg"}, {"--quantiser=12", "a.jpg"},
          {"--quantiser", "12", "a.jpg"}, {"a.jpg", "-q", "12"}, {"-nq12", "a.jpg"}}) {
        const ParsedConvert parsed = ParseConvertOptions(arguments, 1);
        ASSERT_EQ(parsed.outcome, ParsedConvert::Outcome::Run) << parsed.error;
        EXPECT_EQ(parsed.options.quantiser, 12);
        EXPECT_EQ(parsed.options.pictures, std::vector<fs::path>{"a.jpg"});
    }
}

TEST(ConvertOptions, ThreadsAreTheEncodersChoiceUnlessGiven) {
    // Zero stands for "not given". It cannot clash with a value from the user, as
    // UsageErrorsSayWhatIsWrong expects "--threads 0" to be refused.
    EXPECT_EQ(ParseConvertOptions({"a.jpg"}, 8).options.threads, 0);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--threads", "3", "a.jpg"}, {"--threads=3", "a.jpg"}, {"a.jpg", "--threads", "3"}}) {
        const ParsedConvert parsed = ParseConvertOptions(arguments, 8);
        ASSERT_EQ(parsed.outcome, ParsedConvert::Outcome::Run) << parsed.error;
        EXPECT_EQ(parsed.options.threads, 3);
        // Giving --threads leaves the job count at the 8 passed in: the two settings are
        // independent.
        EXPECT_EQ(parsed.options.jobs, 8);
    }
}

// Pictures beyond the format are scaled down by default; a box holds the
// stored picture, so its sides are cut down to whole macroblocks.
TEST(ConvertOptions, FitIsTheFormatOrTheBoxGiven) {
    // Sides are rounded down to a multiple of 16, but not below 16: 100 becomes 96, 33 becomes 32,
    // and 10 and 1 become 16. 100000 is first held to the format's width and gives 65520, which is
    // 4095 times 16. A picture whose name looks like a box is accepted when written as
    // "./640x480".
    const std::pair<std::vector<std::string>, std::optional<PictureSize>> cases[] = {
        {{"a.jpg"}, kXqiBox},
        {{"--no-fit", "a.jpg"}, std::nullopt},
        {{"--fit", "a.jpg"}, kXqiBox},
        {{"--fit=640x480", "a.jpg"}, PictureSize{640, 480}},
        {{"--fit=100x100", "a.jpg"}, PictureSize{96, 96}},
        {{"--fit=10x33", "a.jpg"}, PictureSize{16, 32}},
        {{"--fit=100000x1", "a.jpg"}, PictureSize{65520, 16}},
        {{"--fit", "./640x480"}, kXqiBox},
    };
    for (const auto& [arguments, fit] : cases) {
        const ParsedConvert parsed = ParseConvertOptions(arguments, 1);
        ASSERT_EQ(parsed.outcome, ParsedConvert::Outcome::Run) << arguments[0] << ": " << parsed.error;
        EXPECT_EQ(parsed.options.fit, fit) << arguments[0];
    }
}

TEST(ConvertOptions, DoubleDashEndsOptions) {
    // "-b 0" also covers the low end of the brightness range, while the two names after "--" would
    // otherwise be read as options.
    const ParsedConvert parsed = ParseConvertOptions({"-b", "0", "--", "-q.jpg", "--help"}, 1);
    ASSERT_EQ(parsed.outcome, ParsedConvert::Outcome::Run);
    EXPECT_EQ(parsed.options.brightness, 0);
    EXPECT_EQ(parsed.options.pictures, (std::vector<fs::path>{"-q.jpg", "--help"}));
}

// An argument list and the whole message it must give, as ParsedConvert::error holds it: without
// the "ruvelo-cli: " prefix that the program prints in front of its errors.
struct UsageCase {
    std::vector<std::string> arguments;
    const char* error;
};

TEST(ConvertOptions, UsageErrorsSayWhatIsWrong) {
    // Messages are compared in full, so a change of wording in the parser has to be made here too.
    // The hint that the quantiser is no quality percentage is expected for numbers above the range
    // (63) and for --quality or -Q, but not for 1 or "6x". "--fit 640x480" is refused since its
    // box would otherwise be taken as the name of a picture.
    const UsageCase cases[] = {
        {{}, "No picture given"},
        {{"-q", "1", "a.jpg"}, "--quantiser must be a whole number from 2 to 62 (got '1')"},
        {{"-q63", "a.jpg"}, "--quantiser must be a whole number from 2 to 62 (got '63'); lower is finer (more detail, "
                            "larger files), so it is no quality percentage"},
        {{"--quality", "80", "a.jpg"}, "Unknown option '--quality'; -q is the quantiser, from 2 to 62: lower is finer "
                                       "(more detail, larger files), so it is no quality percentage"},
        {{"-nQ80", "a.jpg"}, "Unknown option '-Q'; -q is the quantiser, from 2 to 62: lower is finer (more detail, "
                             "larger files), so it is no quality percentage"},
        {{"--fit=64x64", "--no-fit", "a.jpg"}, "--fit and --no-fit cannot be used together"},
        {{"--quantiser=6x", "a.jpg"}, "--quantiser must be a whole number from 2 to 62 (got '6x')"},
        {{"-b", "11", "a.jpg"}, "--brightness must be a whole number from 0 to 10 (got '11')"},
        {{"-j", "0", "a.jpg"}, "--jobs must be a whole number from 1 to 1024 (got '0')"},
        {{"--threads", "0", "a.jpg"}, "--threads must be a whole number from 1 to 1024 (got '0')"},
        {{"--threads=1025", "a.jpg"}, "--threads must be a whole number from 1 to 1024 (got '1025')"},
        {{"-x", "a.jpg"}, "Unknown option '-x'"},
        {{"--colour", "a.jpg"}, "Unknown option '--colour'"},
        {{"--quiet=yes", "a.jpg"}, "Option '--quiet' takes no value"},
        {{"a.jpg", "-q"}, "Option '-q' needs a value"},
        {{"--palette=", "a.jpg"}, "Option '--palette' needs a value"},
        {{"-o", "x.xqi", "a.jpg", "b.jpg"}, "--output takes one picture; use --output-dir for several"},
        {{"-o", "x.xqi", "-d", "out", "a.jpg"}, "--output and --output-dir cannot be used together"},
        {{"-o", "-", "-d", "out", "a.jpg"}, "--output and --output-dir cannot be used together"},
        {{"-o", "-", "a.jpg", "b.jpg"}, "--output takes one picture; use --output-dir for several"},
        {{"-o", "-", "-", "-"}, "Standard input ('-') can be read only once"},
        {{"-"}, "Standard input ('-') has no name to make an output name from: convert it alone with -o FILE, or "
                "-o - for standard output"},
        {{"-d", "out", "-", "a.jpg"}, "Standard input ('-') has no name to make an output name from: convert it "
                                      "alone with -o FILE, or -o - for standard output"},
        {{"--fit=0x5", "a.jpg"}, "--fit takes a box as WIDTHxHEIGHT, such as --fit=640x480 (got '0x5')"},
        {{"--fit=640", "a.jpg"}, "--fit takes a box as WIDTHxHEIGHT, such as --fit=640x480 (got '640')"},
        {{"--fit=640x480x2", "a.jpg"}, "--fit takes a box as WIDTHxHEIGHT, such as --fit=640x480 (got '640x480x2')"},
        {{"--fit=x480", "a.jpg"}, "--fit takes a box as WIDTHxHEIGHT, such as --fit=640x480 (got 'x480')"},
        {{"--fit=99999999999x5", "a.jpg"},
         "--fit takes a box as WIDTHxHEIGHT, such as --fit=640x480 (got '99999999999x5')"},
        {{"--fit", "640x480", "a.jpg"},
         "--fit takes its box attached, as --fit=640x480; a picture named 640x480 can be given as ./640x480"},
    };
    for (const UsageCase& c : cases) {
        const ParsedConvert parsed = ParseConvertOptions(c.arguments, 1);
        // The expected message labels a failure, not the first argument, because the first case
        // has an empty argument list and arguments[0] would not exist.
        EXPECT_EQ(parsed.outcome, ParsedConvert::Outcome::UsageError) << c.error;
        EXPECT_EQ(parsed.error, c.error);
    }
}

// --- The program ------------------------------------------------------------

class ConvertCommand : public ::testing::Test {
protected:
    // Runs "ruvelo-cli convert" with folder_ as the folder that relative names start from, so
    // tests can pass bare names and look for the results through In(). A caller leaves out the
    // word "convert". The file size limit is 0 unless a test wants writes to fail part of the way.
    testing::ProgramResult Run(const std::vector<std::string>& arguments, long fileSizeLimit = 0) {
        std::vector<std::string> all{"convert"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return testing::RunProgram(fs::path(RUVELO_BIN_DIR) / "ruvelo-cli", all, folder_.Path(), fileSizeLimit);
    }

    // Writes a picture of a single colour into folder_ and returns its path. The format is given
    // to Qt explicitly and overrides the name's extension, so a caller that wants a real PNG has
    // to pass "PNG" as well as a .png name. With the default grey, 16 x 16 pixels, -b 10 and the
    // quantiser at 6, the program's output is kMidGreyStream.
    fs::path Picture(const std::string& name, int width, int height, QRgb colour = qRgb(128, 128, 128),
                     const char* format = "BMP") {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(colour);
        const fs::path path = folder_.Path() / name;
        // EXPECT and not ASSERT, since a GoogleTest ASSERT returns without a value and so cannot
        // be used in a function that returns one.
        EXPECT_TRUE(image.save(QString::fromStdString(path.string()), format));
        return path;
    }

    // Content that codes to a few hundred kilobytes.
    fs::path NoisyPicture(const std::string& name) {
        // Both sides are multiples of 16, so the picture is stored at its own size, without
        // stretching.
        QImage image(512, 512, QImage::Format_RGB32);
        // A fixed start makes the noise the same in every run, which lets tests compare streams
        // made from separately written copies.
        std::uint32_t state = 1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                state = state * 1664525u + 1013904223u;
                // The shift drops the low eight bits, which in a generator modulo 2^32 repeat
                // after at most 256 steps, and leaves 24 bits for red, green and blue. The top
                // byte is full alpha.
                image.setPixel(x, y, 0xFF000000u | (state >> 8));
            }
        }
        const fs::path path = folder_.Path() / name;
        EXPECT_TRUE(image.save(QString::fromStdString(path.string()), "BMP"));
        return path;
    }

    // ruvelo-cli as nobody when the test runs as root. The program runs from
    // a copy, as the build folder may lie where nobody cannot go.
    testing::ProgramResult RunAsNobody(const std::vector<std::string>& arguments) {
        // The words to put in front of a command to run it as nobody. An empty list means that no
        // change of user is needed, and the plain Run does the work.
        std::vector<std::string> command = testing::AsNobodyCommand();
        if (command.empty()) return Run(arguments);
        const fs::path program = programs_.Path() / "ruvelo-cli";
        // Copied on the first call; later calls in the same test reuse the copy.
        if (!fs::exists(program)) fs::copy_file(fs::path(RUVELO_BIN_DIR) / "ruvelo-cli", program);
        // Nobody must be able to enter both folders and read what is in them, but with mode 0755
        // gets no right to write into them.
        fs::permissions(programs_.Path(), fs::perms(0755));
        fs::permissions(folder_.Path(), fs::perms(0755));
        command.push_back(program.string());
        command.push_back("convert");
        command.insert(command.end(), arguments.begin(), arguments.end());
        // The first word is the program to start, and the rest, which now includes the copied
        // ruvelo-cli and its own arguments, becomes the argument list.
        return testing::RunProgram(command.front(), {command.begin() + 1, command.end()}, folder_.Path());
    }

    // ruvelo-cli convert with its stderr on `terminal`; stdout to a file, as Run's.
    testing::ProgramResult RunOnTerminal(const std::vector<std::string>& arguments, const testing::Terminal& terminal) {
        std::vector<std::string> all{"convert"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        // Stdout goes through a file in the working folder, which is removed before returning so
        // that it does not show up in a test's list of entries.
        const fs::path out = folder_.Path() / ".stdout";
        const pid_t child = ::fork();
        // Control must not come back here in the child, or a second copy of the test runner would
        // carry on with the remaining tests.
        if (child == 0) {
            testing::ExecInChild(fs::path(RUVELO_BIN_DIR) / "ruvelo-cli", all, folder_.Path(),
                                 ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), terminal.Device());
        }
        testing::ProgramResult result;
        int status = 0;
        // The exit code is taken over just for a child that ended by itself. After a failed fork
        // or a death by signal the result keeps the value ProgramResult starts with.
        if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) {
            result.exitCode = WEXITSTATUS(status);
        }
        result.out = testing::Slurp(out);
        // Read after waitpid, when the program can write nothing more. The terminal serves several
        // runs in one test, which counts on getting here what came since the last call.
        result.err = terminal.Written();
        fs::remove(out);
        return result;
    }

    // The path of a name inside the working folder, for the test's own file access: the test
    // process does not itself run in that folder.
    fs::path In(const std::string& name) const { return folder_.Path() / name; }

    TemporaryFolder folder_;
    // Apart from folder_, so that the program copied by RunAsNobody is missing from the entry
    // lists that tests compare.
    TemporaryFolder programs_;
};

// On a terminal a batch shows a live [n/N] count, which its summary
// replaces; one picture, --quiet or a stderr that is no terminal get neither.
TEST_F(ConvertCommand, ABatchOnATerminalCountsAndEndsWithItsSummary) {
    testing::Terminal terminal;
    if (terminal.Device() < 0) GTEST_SKIP() << "no pseudo-terminal here";
    Picture("a.bmp", 16, 16);
    Picture("b.bmp", 16, 16);
    Picture("c.bmp", 16, 16);
    // The start of a JPEG and nothing more, so this picture fails and the batch has to end with
    // exit code 1.
    WriteBytes(In("broken.jpg"), {0xFF, 0xD8, 0xFF});
    // An output that already exists: together with -n it makes c.bmp the one skipped picture.
    WriteBytes(In("c.xqi"), {1});
    // A single job takes the pictures in the order given, which fixes the number that goes with
    // each name.
    const std::vector<std::string> batch = {"-j1", "-n", "a.bmp", "broken.jpg", "b.bmp", "c.bmp"};

    const testing::ProgramResult shown = RunOnTerminal(batch, terminal);
    EXPECT_EQ(shown.exitCode, 1);
    for (const char* count : {"[1/4] a.bmp", "[2/4] broken.jpg", "[3/4] b.bmp"}) {
        EXPECT_NE(shown.err.find(count), std::string::npos) << count << " in " << shown.err;
    }
    // c.bmp would be number four, but it is skipped and it is the last, and the summary takes the
    // place of the live line.
    EXPECT_EQ(shown.err.find("[4/4]"), std::string::npos) << shown.err;
    // "\r\033[K" goes back to the start of the line and clears it, which wipes the last count
    // before the summary is written. The line ends in "\r\n" because the terminal puts a carriage
    // return before each newline. a.bmp and b.bmp are the two converted.
    EXPECT_TRUE(shown.err.ends_with("\r\033[K2 converted, 1 failed, 1 skipped\r\n")) << shown.err;

    std::vector<std::string> quiet = batch;
    quiet.insert(quiet.begin(), "--quiet");
    // broken.jpg still fails in this run and its error may be printed, so the test looks for
    // traces of the count and the summary instead of an empty stderr.
    const testing::ProgramResult quietRun = RunOnTerminal(quiet, terminal);
    EXPECT_EQ(quietRun.err.find('['), std::string::npos) << quietRun.err;
    EXPECT_EQ(quietRun.err.find("converted"), std::string::npos) << quietRun.err;

    const testing::ProgramResult alone = RunOnTerminal({"a.bmp"}, terminal);
    EXPECT_EQ(alone.err, "");

    // The same batch through Run, whose stderr is no terminal.
    const testing::ProgramResult logged = Run(batch);
    EXPECT_EQ(logged.err.find("converted"), std::string::npos) << logged.err;
    EXPECT_EQ(logged.err.find('['), std::string::npos) << logged.err;
}

// Statistics that were asked for are output, not chatter: --quiet keeps
// them, under the output's name.
TEST_F(ConvertCommand, QuietKeepsTheStatisticsAskedFor) {
    Picture("grey.bmp", 16, 16);
    const testing::ProgramResult quiet = Run({"--quiet", "--stats", "-b", "10", "grey.bmp"});
    EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
    // 21 bytes are 168 bits, and over 256 pixels that is 0.65625, printed as 0.656. The PSNR is
    // infinite because this grey comes back from the stream without any error.
    EXPECT_EQ(quiet.out, "grey.xqi: 21 bytes, 0.656 bits per pixel, PSNR Y inf Cb inf Cr inf all inf dB\n");
    EXPECT_EQ(Run({"--quiet", "-b", "10", "grey.bmp"}).out, "");
}

// A name is printed with its control characters escaped, so a newline in
// it cannot split the line or forge another.
TEST_F(ConvertCommand, ControlCharactersInNamesAreEscaped) {
    Picture("two\nlines\x1b[2J.bmp", 16, 16);
    // Covers both streams in one run: the first name appears in the "wrote" line on stdout, the
    // second, which does not exist, in an error on stderr.
    const testing::ProgramResult result = Run({"-b10", "two\nlines\x1b[2J.bmp", "absent\t.bmp"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "wrote two\\nlines\\x1b[2J.xqi (16 x 16, 21 bytes)\n");
    EXPECT_EQ(result.err, "ruvelo-cli: absent\\t.bmp: No such file or directory\n");
    // Escaping is for messages alone: the output file carries the raw control characters of the
    // picture's name.
    EXPECT_EQ(ReadBytes(In("two\nlines\x1b[2J.xqi")), kMidGreyStream);
}

TEST_F(ConvertCommand, GreyBmpAtFullBrightnessGivesTheTwentyOneByteStream) {
    Picture("grey.bmp", 16, 16);
    const testing::ProgramResult result = Run({"-b", "10", "-q", "6", "grey.bmp"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadBytes(In("grey.xqi")), kMidGreyStream);
    EXPECT_EQ(result.out, "wrote grey.xqi (16 x 16, 21 bytes)\n");
}

TEST_F(ConvertCommand, StretchesToMultiplesOfSixteenAndStoresThePalette) {
    // Neither side is a multiple of 16, and both go up to the next one: 17 becomes 32 and 33
    // becomes 48.
    Picture("odd.png", 17, 33, qRgb(128, 128, 128), "PNG");
    std::vector<std::uint8_t> palette(64);
    for (std::size_t i = 0; i < 64; ++i) palette[i] = std::uint8_t(i);
    WriteBytes(In("colours.pal"), palette);
    ASSERT_EQ(Run({"--palette", "colours.pal", "--brightness=10", "odd.png"}).exitCode, 0);
    const std::vector<std::uint8_t> stream = ReadBytes(In("odd.xqi"));
    // Eight bytes of header, the four-byte code 00 00 01 B2, 64 palette bytes and the four bytes
    // of the first slice code make 80. The check also keeps the iterators below inside the stream.
    ASSERT_GE(stream.size(), 80u);
    // Width and height are stored as two bytes each, high byte first: 0x0020 is 32 and 0x0030 is
    // 48.
    EXPECT_EQ(std::vector<std::uint8_t>(stream.begin() + 4, stream.begin() + 8),
              (std::vector<std::uint8_t>{0x00, 0x20, 0x00, 0x30})) << "32 x 48";
    // The palette follows the header. It is stored as four-byte words with their bytes reversed,
    // so the file's 0, 1, 2, 3 appear as 3, 2, 1, 0.
    EXPECT_EQ(std::vector<std::uint8_t>(stream.begin() + 8, stream.begin() + 16),
              (std::vector<std::uint8_t>{0x00, 0x00, 0x01, 0xB2, 0x03, 0x02, 0x01, 0x00}));
}

// A palette file for -p and the whole of stderr that it must give. Exit code 2 and the absence of
// an output are common to the cases and checked in the loop.
struct PaletteCase {
    const char* palette;
    bool asNobody;  // read permission counts only for nobody, as root has it
    const char* err;
};

// Any palette problem is a usage error before anything is written. Only a
// regular file is read: a FIFO nobody writes is refused at once.
TEST_F(ConvertCommand, PaletteProblemsAreUsageErrorsBeforeAnythingIsWritten) {
    Picture("grey.bmp", 16, 16);
    // One byte short of the 64 that a palette needs.
    WriteBytes(In("short.pal"), std::vector<std::uint8_t>(63, 1));
    // This one has the right length, so its permissions are the only thing that can make it fail.
    WriteBytes(In("secret.pal"), std::vector<std::uint8_t>(64, 1));
    fs::permissions(In("secret.pal"), fs::perms::none);
    fs::create_directory(In("folder.pal"));
    ASSERT_EQ(::mkfifo(In("fifo.pal").c_str(), 0666), 0);
    const PaletteCase cases[] = {
        {"absent.pal", false, "ruvelo-cli: absent.pal: Could not open palette file (No such file or directory)\n"},
        {"secret.pal", true, "ruvelo-cli: secret.pal: Could not open palette file (Permission denied)\n"},
        {"short.pal", false, "ruvelo-cli: short.pal: Could not read palette file (63 bytes; a palette file has at least "
                             "64)\n"},
        {"folder.pal", false, "ruvelo-cli: folder.pal: Could not read palette file (Is a directory)\n"},
        {"fifo.pal", false, "ruvelo-cli: fifo.pal: Could not read palette file (Not a regular file)\n"},
    };
    for (const PaletteCase& c : cases) {
        const std::vector<std::string> arguments = {"-p", c.palette, "grey.bmp"};
        const testing::ProgramResult result = c.asNobody ? RunAsNobody(arguments) : Run(arguments);
        // 2 marks a usage error, unlike the 1 given for a picture that fails: a bad palette
        // concerns the whole run, so no picture is tried.
        EXPECT_EQ(result.exitCode, 2) << c.palette;
        EXPECT_EQ(result.err, c.err);
        EXPECT_FALSE(fs::exists(In("grey.xqi"))) << c.palette;
    }
}

TEST_F(ConvertCommand, ALongPaletteFileGivesItsFirst64Bytes) {
    Picture("grey.bmp", 16, 16);
    std::vector<std::uint8_t> palette(1000);
    // The first 64 values run from 1 to 190 without wrapping and are distinct, so a swapped or
    // shifted byte would show.
    for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = std::uint8_t(i * 3 + 1);
    WriteBytes(In("long.pal"), palette);
    ASSERT_EQ(Run({"-p", "long.pal", "grey.bmp"}).exitCode, 0);
    const std::vector<std::uint8_t> stream = ReadBytes(In("grey.xqi"));
    ASSERT_GE(stream.size(), 76u);
    std::vector<std::uint8_t> block = {0x00, 0x00, 0x01, 0xB2};
    // Builds the expected block: the start code, then 16 words with the bytes of each in reverse.
    // The palette begins 1, 4, 7, 10, so the first word is 10, 7, 4, 1. The inner loop tests
    // before it decrements, which lets an unsigned counter run from 3 down to 0.
    for (std::size_t word = 0; word < 16; ++word) {
        for (std::size_t byte = 4; byte-- > 0;) block.push_back(palette[4 * word + byte]);
    }
    // The block is 4 + 64 = 68 bytes long and starts after the 8-byte header, so it ends at offset
    // 76.
    EXPECT_EQ(std::vector<std::uint8_t>(stream.begin() + 8, stream.begin() + 76), block);
    EXPECT_EQ(std::vector<std::uint8_t>(stream.begin() + 76, stream.begin() + 80),
              (std::vector<std::uint8_t>{0x00, 0x00, 0x01, 0x01})) << "the first slice follows the 16 words";
}

// A FIFO nobody writes is refused at once, not waited on.
TEST_F(ConvertCommand, AFailedPictureDoesNotStopTheOthers) {
    Picture("a.bmp", 16, 16);
    Picture("b.bmp", 32, 16);
    // A JPEG cut off inside its first segment: it can be opened, but not decoded.
    WriteBytes(In("broken.jpg"), {0xFF, 0xD8, 0xFF, 0xE0, 0x00});
    fs::create_directory(In("folder.gif"));
    ASSERT_EQ(::mkfifo(In("fifo.gif").c_str(), 0666), 0);
    const testing::ProgramResult result =
        Run({"-j", "2", "a.bmp", "broken.jpg", "missing.gif", "folder.gif", "fifo.gif", "b.bmp"});
    EXPECT_EQ(result.exitCode, 1);
    // Just the prefix is compared here, as the reason comes from the decoder; the other three
    // failures have fixed texts and are checked to the end of the line.
    EXPECT_NE(result.err.find("ruvelo-cli: broken.jpg: "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("ruvelo-cli: missing.gif: No such file or directory\n"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("ruvelo-cli: folder.gif: Is a directory\n"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("ruvelo-cli: fifo.gif: Not a regular file\n"), std::string::npos) << result.err;
    // The two good pictures stand first and last in the list, with the four failures between them.
    EXPECT_TRUE(fs::exists(In("a.xqi")));
    EXPECT_TRUE(fs::exists(In("b.xqi")));
    EXPECT_FALSE(fs::exists(In("broken.xqi")));
}

// Two jobs at once, so a warning that named no picture, or the wrong one,
// would show: each line must say which picture it is about, libjpeg's and
// libpng's alike, and none may reach the standard error stream bare; a
// damaged picture says what is damaged.
TEST_F(ConvertCommand, DecoderWarningsNameTheirPicture) {
    std::vector<std::uint8_t> jpeg = ReadBytes(fs::path(RUVELO_TEST_DATA) / "cmyk-16x16.jpg");
    // The stray bytes must lie between two segments, where the reader looks for the next marker.
    // Inside a segment they would be taken for its data.
    const auto frame = std::search(jpeg.begin(), jpeg.end(), kFrameMarker.begin(), kFrameMarker.end());
    ASSERT_NE(frame, jpeg.end());
    jpeg.insert(frame, {0x00, 0x11, 0x22});  // stray bytes, which the JPEG reader skips with a warning
    WriteBytes(In("stray.jpg"), jpeg);
    // A text chunk whose checksum is wrong: libpng skips it with a warning.
    Picture("text.png", 16, 16, qRgb(1, 2, 3), "PNG");
    std::vector<std::uint8_t> png = ReadBytes(In("text.png"));
    const std::string_view idat = "IDAT";
    // A PNG chunk starts with a four-byte length before its type, so stepping back four bytes from
    // "IDAT" gives the place where a whole chunk can be inserted.
    const auto pixels = std::search(png.begin(), png.end(), idat.begin(), idat.end()) - 4;
    // A complete chunk: the length 5, the type "tEXt", five bytes of data (the keyword "a", a zero
    // and "bcd") and the checksum 1, 2, 3, 4, which does not match.
    const std::vector<std::uint8_t> text = {0, 0, 0, 5, 't', 'E', 'X', 't', 'a', 0, 'b', 'c', 'd', 1, 2, 3, 4};
    png.insert(pixels, text.begin(), text.end());
    WriteBytes(In("text.png"), png);
    // Pixel data whose compressed stream starts wrong: libpng gives up.
    png = ReadBytes(Picture("zlib.png", 16, 16, qRgb(1, 2, 3), "PNG"));
    // Four bytes past the start of "IDAT" is the first byte of the zlib stream. Its first two
    // bytes, read as one big-endian number, must be a multiple of 31. Flipping the lowest bit
    // changes that number by 256, which is no multiple of 31, so the header check fails.
    png[std::size_t(std::search(png.begin(), png.end(), idat.begin(), idat.end()) - png.begin()) + 4] ^= 1;
    WriteBytes(In("zlib.png"), png);
    // A picture with nothing wrong, which must add no line of its own to stderr.
    Picture("clean.bmp", 640, 480);
    const testing::ProgramResult result = Run({"-j", "4", "clean.bmp", "stray.jpg", "text.png", "zlib.png"});
    EXPECT_EQ(result.exitCode, 1) << "zlib.png fails; a warning is no failure";
    std::vector<std::string> lines;
    // Cuts stderr into lines. Text after the last newline would be left out, so this counts on
    // messages that end in one.
    for (std::size_t start = 0, end; (end = result.err.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(result.err.substr(start, end - start));
    }
    // Four jobs finish in no fixed order, so the lines are sorted before they are compared.
    std::sort(lines.begin(), lines.end());
    // The whole list is compared, so an extra line without a picture's name, or a warning printed
    // twice, fails as well.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "ruvelo-cli: stray.jpg: warning: Corrupt JPEG data: 3 extraneous bytes before marker 0xc0",
                         "ruvelo-cli: text.png: warning: tEXt: CRC error",
                         "ruvelo-cli: zlib.png: Damaged PNG: IDAT: incorrect header check"}));
    EXPECT_TRUE(fs::exists(In("stray.xqi")));
    EXPECT_TRUE(fs::exists(In("text.xqi")));
}

// Qt embeds the colour space it is given as an ICC profile. Display P3's
// colours are converted, sRGB's left alone; --keep-colours converts the
// stored values, as if the picture had no profile.
TEST_F(ConvertCommand, ColourProfilesAreConvertedUnlessKeepColoursIsGiven) {
    // Saves the same pixel values each time and changes just the profile attached, so a difference
    // between the outputs can come from the profile alone.
    const auto tagged = [&](const std::string& name, std::optional<QColorSpace::NamedColorSpace> space) {
        QImage image(48, 32, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            // Over 48 x 32 pixels the channels stay within a byte: x * 5 reaches 235, y * 8
            // reaches 248, and 255 - x * 5 goes down to 20.
            for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x * 5, y * 8, 255 - x * 5));
        }
        if (space) image.setColorSpace(QColorSpace(*space));
        EXPECT_TRUE(image.save(QString::fromStdString(In(name).string()), "PNG"));
    };
    tagged("plain.png", std::nullopt);
    tagged("p3.png", QColorSpace::DisplayP3);
    tagged("srgb.png", QColorSpace::SRgb);
    // One run with the default settings for the three files, which leaves the profile as the only
    // thing that differs between them.
    ASSERT_EQ(Run({"plain.png", "srgb.png", "p3.png"}).exitCode, 0);
    const std::vector<std::uint8_t> plain = ReadBytes(In("plain.xqi"));
    EXPECT_EQ(ReadBytes(In("srgb.xqi")), plain);
    EXPECT_NE(ReadBytes(In("p3.xqi")), plain);
    const testing::ProgramResult kept = Run({"--keep-colours", "p3.png"});
    EXPECT_EQ(kept.exitCode, 0) << kept.err;
    EXPECT_EQ(kept.err, "");
    // This run has replaced the converted p3.xqi. With its profile ignored the picture has the
    // same stored values as plain.png, and so gives the same stream.
    EXPECT_EQ(ReadBytes(In("p3.xqi")), plain);
}

// A damaged profile is a warning against the picture, which converts as if it had none.
TEST_F(ConvertCommand, ADamagedProfileWarnsAndConverts) {
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(qRgb(10, 200, 30));
    // Saved before the colour space is set, so this copy has no AdobeRGB profile. Setting a colour
    // space on a QImage only labels it and leaves the pixels alone, so both JPEGs are made from
    // the same values.
    ASSERT_TRUE(image.save(QString::fromStdString(In("plain.jpg").string()), "JPEG"));
    image.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    ASSERT_TRUE(image.save(QString::fromStdString(In("damaged.jpg").string()), "JPEG"));
    std::vector<std::uint8_t> jpeg = ReadBytes(In("damaged.jpg"));
    // The four letters are a fixed field of the ICC header, so changing one of them makes the
    // profile invalid without touching the picture's data.
    const std::string_view signature = "acsp";  // every profile's, in its header
    const auto at = std::search(jpeg.begin(), jpeg.end(), signature.begin(), signature.end());
    ASSERT_NE(at, jpeg.end());
    *at = 'x';
    WriteBytes(In("damaged.jpg"), jpeg);
    ASSERT_EQ(Run({"plain.jpg"}).exitCode, 0);
    const testing::ProgramResult result = Run({"damaged.jpg"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The start and the end of the line are fixed, while the detail between them is left open.
    EXPECT_TRUE(result.err.starts_with("ruvelo-cli: damaged.jpg: warning: colour profile is damaged")) << result.err;
    EXPECT_TRUE(result.err.ends_with("; the colours are taken as sRGB\n")) << result.err;
    EXPECT_EQ(ReadBytes(In("damaged.xqi")), ReadBytes(In("plain.xqi")));
}

// Scaled down by default; with --no-fit refused, with what scaling would have made of it.
TEST_F(ConvertCommand, PicturesBeyondTheFormatAreScaledDownUnlessNoFitIsGiven) {
    // One row more than the format holds, next to a picture that has exactly the greatest height.
    Picture("tall.png", 16, 2801, qRgb(1, 2, 3), "PNG");
    Picture("tallest.png", 16, 2800, qRgb(1, 2, 3), "PNG");
    const testing::ProgramResult refused = Run({"--no-fit", "tall.png", "tallest.png"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("ruvelo-cli: tall.png: Picture is 16 x 2801 pixels; XQI holds at most 65520 x 2800. "
                               "Without --no-fit it is scaled down to 16 x 2800\n"),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(fs::exists(In("tall.xqi")));
    // Written in the run with --no-fit, where no scaling is possible, and kept to be compared with
    // the run that allows it.
    const std::vector<std::uint8_t> tallest = ReadBytes(In("tallest.xqi"));

    const testing::ProgramResult scaled = Run({"tall.png", "tallest.png"});
    EXPECT_EQ(scaled.exitCode, 0) << scaled.err;
    EXPECT_NE(scaled.out.find(" bytes), scaled down from 16 x 2801 to 16 x 2800\n"), std::string::npos) << scaled.out;
    EXPECT_EQ(ReadBytes(In("tallest.xqi")), tallest) << "a picture within the format is untouched";
}

// The size each picture is scaled to (in the "wrote" line) and stored at (in the file).
TEST_F(ConvertCommand, FitScalesDownToTheFormatOrWithinABox) {
    // The scaled text is the part of the "wrote" line after "scaled down from". The stored bytes
    // are the header's width and height, high byte first, after each side has gone up to a
    // multiple of 16.
    struct FitCase {
        const char* name;
        int width;
        int height;
        const char* option;
        const char* scaled;  // null: not scaled
        std::uint8_t stored[4];
    };
    // With --fit=100x50 the box is first cut to 96 x 48. The height decides, 48 / 300 = 0.16, and
    // 400 x 300 becomes 64 x 48. With --fit=20x20 the box is 16 x 16 and the width would come to
    // 0.2 pixels, so it is held at 1. 300 x 200 needs no scaling but is still stored at 304 x 208,
    // 0x0130 by 0x00D0.
    const FitCase cases[] = {
        {"beyond the width", 70000, 20, "--fit", "70000 x 20 to 65520 x 19", {0xFF, 0xF0, 0x00, 0x20}},
        {"beyond the height", 40, 3000, "--fit", "40 x 3000 to 37 x 2800", {0x00, 0x30, 0x0A, 0xF0}},
        {"beyond a box both ways", 400, 300, "--fit=100x50", "400 x 300 to 64 x 48", {0x00, 0x40, 0x00, 0x30}},
        {"beyond a box's width", 400, 300, "--fit=100x1000", "400 x 300 to 96 x 72", {0x00, 0x60, 0x00, 0x50}},
        {"stored within the box", 512, 512, "--fit=100x100", "512 x 512 to 96 x 96", {0x00, 0x60, 0x00, 0x60}},
        {"to a sliver", 40, 3000, "--fit=20x20", "40 x 3000 to 1 x 16", {0x00, 0x10, 0x00, 0x10}},
        {"box beyond the format", 40, 3000, "--fit=100000x100000", "40 x 3000 to 37 x 2800", {0x00, 0x30, 0x0A, 0xF0}},
        {"already fitting", 300, 200, "--fit", nullptr, {0x01, 0x30, 0x00, 0xD0}},
        {"box larger than the picture", 300, 200, "--fit=1000x1000", nullptr, {0x01, 0x30, 0x00, 0xD0}},
    };
    for (const FitCase& c : cases) {
        Picture("picture.png", c.width, c.height, qRgb(10, 150, 250), "PNG");
        const testing::ProgramResult result = Run({c.option, "picture.png"});
        ASSERT_EQ(result.exitCode, 0) << c.name << ": " << result.err;
        // Empty when no scaling is expected. The line then has to end straight after " bytes)", so
        // an unwanted remark about scaling fails the check too.
        const std::string scaled = c.scaled ? std::string(", scaled down from ") + c.scaled : "";
        EXPECT_TRUE(result.out.ends_with(" bytes)" + scaled + "\n")) << c.name << ": " << result.out;
        const std::vector<std::uint8_t> written = ReadBytes(In("picture.xqi"));
        ASSERT_GE(written.size(), 8u) << c.name;
        EXPECT_EQ(std::vector<std::uint8_t>(written.begin() + 4, written.begin() + 8),
                  std::vector<std::uint8_t>(c.stored, c.stored + 4))
            << c.name;
    }
}

TEST_F(ConvertCommand, ReplacesByDefaultAndSkipsWithNoOverwrite) {
    Picture("grey.bmp", 16, 16);
    WriteBytes(In("grey.xqi"), {1, 2, 3});
    // A skipped picture is no failure: the exit code stays 0.
    ASSERT_EQ(Run({"-n", "grey.bmp"}).exitCode, 0);
    EXPECT_EQ(ReadBytes(In("grey.xqi")), (std::vector<std::uint8_t>{1, 2, 3}));
    ASSERT_EQ(Run({"-b10", "grey.bmp"}).exitCode, 0);
    EXPECT_EQ(ReadBytes(In("grey.xqi")), kMidGreyStream);
}

TEST_F(ConvertCommand, OutputOptionsChooseWhereFilesGo) {
    Picture("grey.bmp", 16, 16);
    fs::create_directory(In("out"));
    ASSERT_EQ(Run({"-b10", "-o", "named.xqi", "grey.bmp"}).exitCode, 0);
    EXPECT_EQ(ReadBytes(In("named.xqi")), kMidGreyStream);
    ASSERT_EQ(Run({"-b10", "-d", "out", "grey.bmp"}).exitCode, 0);
    EXPECT_EQ(ReadBytes(In("out/grey.xqi")), kMidGreyStream);
    // Neither -o nor -d leaves a second output beside the picture.
    EXPECT_FALSE(fs::exists(In("grey.xqi")));
}

// A missing output folder is made as mkdir -p makes it; a file in its place is no folder.
TEST_F(ConvertCommand, OutputFolderIsMadeWhenMissingAndMustBeAFolder) {
    Picture("grey.bmp", 16, 16);
    ASSERT_EQ(Run({"-b10", "-d", "new/deeper", "grey.bmp"}).exitCode, 0);
    EXPECT_EQ(ReadBytes(In("new/deeper/grey.xqi")), kMidGreyStream);
    WriteBytes(In("file"), {1});
    // A path that is itself a file can be refused from the command line alone, as a usage error
    // with code 2. A path below a file fails when the folder is to be made, which gives code 1 and
    // the system's reason.
    const struct {
        const char* folder;
        int exitCode;
        const char* err;
    } cases[] = {
        {"file", 2, "ruvelo-cli: file: Not a folder\n"},
        {"file/below", 1, "ruvelo-cli: file/below: Could not create the folder (Not a directory)\n"},
    };
    for (const auto& c : cases) {
        const testing::ProgramResult result = Run({"-d", c.folder, "grey.bmp"});
        EXPECT_EQ(result.exitCode, c.exitCode) << c.folder;
        EXPECT_EQ(result.err, c.err);
    }
    EXPECT_EQ(ReadBytes(In("file")), (std::vector<std::uint8_t>{1}));
}

TEST_F(ConvertCommand, TwoPicturesForOneOutputAreReported) {
    Picture("cat.bmp", 16, 16, qRgb(10, 10, 10));
    Picture("cat.png", 16, 16, qRgb(200, 200, 200), "PNG");
    const std::vector<std::uint8_t> before;
    // The three operands lead to the same output name, cat.xqi. The first keeps it; the other two
    // must be reported, including "./cat.bmp", which is the first picture spelled another way.
    const testing::ProgramResult result = Run({"cat.bmp", "cat.png", "./cat.bmp"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("ruvelo-cli: cat.png: Not converted: cat.bmp already writes cat.xqi"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("ruvelo-cli: ./cat.bmp: "), std::string::npos) << result.err;
    ASSERT_EQ(Run({"-o", "cat.bmp", "cat.bmp"}).exitCode, 1) << "never overwrites the picture itself";
    // A QImage that cannot be loaded has width 0, so a width of 16 shows that the picture can
    // still be read.
    EXPECT_TRUE(QImage(QString::fromStdString(In("cat.bmp").string())).width() == 16);
}

TEST_F(ConvertCommand, FullDiskIsReportedAndKeepsTheEarlierFile) {
    NoisyPicture("noise.bmp");
    WriteBytes(In("noise.xqi"), {9, 9, 9});
    // The limit on file size ends the write part of the way through, as the noise codes to more
    // than 200000 bytes at quantiser 2. The system's reason is then "File too large" instead of
    // the one for a full disk.
    const testing::ProgramResult result = Run({"-q", "2", "noise.bmp"}, 200000);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "ruvelo-cli: noise.xqi: Failed to write file (File too large)\n");
    EXPECT_EQ(ReadBytes(In("noise.xqi")), (std::vector<std::uint8_t>{9, 9, 9}));
    // The list is compared whole, so both a leftover temporary and a missing earlier output would
    // show.
    EXPECT_EQ(folder_.Entries(), (std::vector<std::string>{"noise.bmp", "noise.xqi"})) << "no temporary file remains";
}

// A kind of target for -o, extra options, and the exact exit code, stdout and stderr that must
// follow.
struct CliTargetCase {
    // Has to view a string literal: its data() is passed on as a C string, which needs the
    // terminating zero.
    std::string_view thing;  // "folder", "fifo", or the device copied, such as "/dev/full"
    std::vector<std::string> options;
    int exitCode;
    const char* out;
    const char* err;
};

// -o naming what is not a regular file: a folder is refused before anything
// is made; a device or FIFO is written straight, and stays what it was.
// Copies of /dev/null and /dev/full, so that a fault renaming over the
// target replaces those copies, not the machine's own.
TEST_F(ConvertCommand, OutputsThatAreNotRegularFilesAreRefusedOrWrittenStraight) {
    Picture("grey.bmp", 16, 16);
    // A device that swallows everything counts as written, but --stats has nothing to read back
    // from it and says so. A full device fails at the write, not when it is opened.
    const CliTargetCase cases[] = {
        {"folder", {}, 1, "", "ruvelo-cli: thing: Failed to create file (Is a directory)\n"},
        {"fifo", {}, 0, "wrote thing (16 x 16, 21 bytes)\n", ""},
        // Last, as where device nodes cannot be made the rest is skipped.
        {"/dev/null", {}, 0, "wrote thing (16 x 16, 21 bytes)\n", ""},
        {"/dev/null", {"--stats"}, 0, "wrote thing (16 x 16, 21 bytes)\n  no statistics: Not a regular file\n", ""},
        {"/dev/full", {}, 1, "", "ruvelo-cli: thing: Failed to write file (No space left on device)\n"},
    };
    for (const CliTargetCase& c : cases) {
        SCOPED_TRACE(std::string(c.thing) + (c.options.empty() ? "" : " " + c.options.front()));
        // Declared outside the branch so that the reading end stays open during the run; opening a
        // FIFO for writing waits until there is a reader.
        std::optional<testing::FifoReader> reader;
        if (c.thing == "folder") {
            fs::create_directory(In("thing"));
        } else if (c.thing == "fifo") {
            reader.emplace(In("thing"));
        } else if (!testing::MakeDeviceCopy(In("thing"), c.thing.data())) {
            GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
        }
        // symlink_status looks at the entry itself and follows no link, so a target replaced by
        // another kind of entry shows in the comparison after the run.
        const fs::file_type before = fs::symlink_status(In("thing")).type();
        std::vector<std::string> arguments = {"-b", "10", "-o", "thing", "grey.bmp"};
        arguments.insert(arguments.begin(), c.options.begin(), c.options.end());
        const testing::ProgramResult result = Run(arguments);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(fs::symlink_status(In("thing")).type(), before);
        if (reader) {
            // Read after the program has ended, which works because 21 bytes fit into the pipe and
            // the program does not have to wait for the reader.
            EXPECT_EQ(reader->ReadToEnd(), kMidGreyStream);
        }
        EXPECT_EQ(folder_.Entries(), (std::vector<std::string>{"grey.bmp", "thing"})) << "no temporary file";
        // Frees the name, as each case makes its own "thing".
        fs::remove(In("thing"));
    }
}

// What lies on the disk before, what is converted onto it, and what must be there afterwards.
struct FullDiskCase {
    const char* name;
    std::size_t earlierBytes;           // of an earlier noise.xqi on the disk; 0: none
    std::vector<std::string> pictures;  // converted onto the disk one after the other
    std::vector<std::string> entries;   // on the disk afterwards
};

// A tmpfs of 64 KiB; the noise codes to some 280 KB.
TEST_F(ConvertCommand, FullDiskFailsThePictureThatDoesNotFitAndKeepsEverythingElse) {
    NoisyPicture("noise.bmp");
    Picture("grey.bmp", 16, 16);
    // In the last case grey.xqi still fits after the noise has filled the disk, which shows that
    // the failed output has given back its space.
    const FullDiskCase cases[] = {
        {"does not fit", 0, {"noise.bmp"}, {}},
        {"earlier file", 20000, {"noise.bmp"}, {"noise.xqi"}},
        {"small picture after", 0, {"noise.bmp", "grey.bmp"}, {"grey.xqi"}},
    };
    for (const FullDiskCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new, empty disk for each case, so what one case leaves behind cannot affect the next.
        const testing::SmallDisk disk(64 * 1024);
        if (disk.Path().empty()) GTEST_SKIP() << "no small disk to fill: " << disk.WhyNot();
        std::vector<std::uint8_t> earlier(c.earlierBytes);
        for (std::size_t i = 0; i < earlier.size(); ++i) earlier[i] = std::uint8_t(i * 7);
        if (!earlier.empty()) WriteBytes(disk.Path() / "noise.xqi", earlier);

        // One job keeps the order, so the small picture is written after the large one has failed.
        // The settings are those that turn the grey picture into kMidGreyStream.
        std::vector<std::string> arguments = {"-j", "1", "-b", "10", "-d", disk.Path().string()};
        arguments.insert(arguments.end(), c.pictures.begin(), c.pictures.end());
        const testing::ProgramResult result = Run(arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "ruvelo-cli: " + (disk.Path() / "noise.xqi").string() +
                                  ": Failed to write file (No space left on device)\n");
        EXPECT_EQ(TemporaryFolder::EntriesOf(disk.Path()), c.entries) << "no temporary file remains";
        if (!earlier.empty()) {
            EXPECT_TRUE(ReadBytes(disk.Path() / "noise.xqi") == earlier) << "the earlier file, byte for byte";
        }
        if (fs::exists(disk.Path() / "grey.xqi")) {
            EXPECT_EQ(ReadBytes(disk.Path() / "grey.xqi"), kMidGreyStream);
        }
    }
}

struct ReadOnlyCase {
    const char* name;
    bool mount;                          // a read-only mount, else a folder of mode 0555 written as nobody
    bool earlier;                        // an earlier grey.xqi in the folder (not on a mount, which starts empty)
    std::vector<std::string> arguments;  // "FOLDER" stands for the folder
    const char* reason;
};

TEST_F(ConvertCommand, ReadOnlyFoldersAreReportedAndLeftAsTheyWere) {
    Picture("grey.bmp", 16, 16);
    // The cases on a mount come last: where no mount can be made the test ends there, with the
    // cases on a plain folder already checked.
    const ReadOnlyCase cases[] = {
        {"output folder", false, false, {"-d", "FOLDER", "grey.bmp"}, "Permission denied"},
        {"beside the picture", false, false, {"FOLDER/grey.bmp"}, "Permission denied"},
        {"earlier file", false, true, {"-o", "FOLDER/grey.xqi", "grey.bmp"}, "Permission denied"},
        {"read-only mount", true, false, {"-o", "FOLDER/grey.xqi", "grey.bmp"}, "Read-only file system"},
        {"read-only mount as output folder", true, false, {"-d", "FOLDER", "grey.bmp"}, "Read-only file system"},
    };
    for (const ReadOnlyCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<testing::SmallDisk> disk;
        // Relative for a plain folder, so the error has to name "ro/grey.xqi" just as it was
        // given; a mount has an absolute path.
        fs::path folder = "ro";
        if (c.mount) {
            disk.emplace(64 * 1024, testing::SmallDisk::Access::ReadOnly);
            if (disk->Path().empty()) GTEST_SKIP() << "no read-only disk: " << disk->WhyNot();
            folder = disk->Path();
        } else {
            fs::remove_all(In("ro"));
            fs::create_directory(In("ro"));
            // Needed by "beside the picture", where the output goes next to its source inside the
            // folder.
            fs::copy_file(In("grey.bmp"), In("ro/grey.bmp"));
            if (c.earlier) WriteBytes(In("ro/grey.xqi"), {1, 2, 3});
            // Done after the folder is filled, as a test that does not run as root could add
            // nothing to it afterwards.
            fs::permissions(In("ro"), fs::perms(0555));
        }
        std::vector<std::string> arguments = c.arguments;
        for (std::string& argument : arguments) {
            // "FOLDER" has six letters, so substr(6) keeps what follows it: "FOLDER/grey.bmp"
            // becomes "ro/grey.bmp", and a bare "FOLDER" becomes "ro".
            if (argument.starts_with("FOLDER")) argument = folder.string() + argument.substr(6);
        }
        const fs::path absolute = folder.is_absolute() ? folder : In(folder);
        const std::vector<std::string> before = TemporaryFolder::EntriesOf(absolute);

        // Root is not held back by a folder's mode, so those cases run as nobody. A read-only
        // mount refuses root too and needs no change of user.
        const testing::ProgramResult result = c.mount ? Run(arguments) : RunAsNobody(arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "ruvelo-cli: " + (folder / "grey.xqi").string() + ": Failed to create file (" +
                                  c.reason + ")\n");
        EXPECT_EQ(TemporaryFolder::EntriesOf(absolute), before) << "nothing made, nothing removed";
        if (!c.mount) fs::permissions(In("ro"), fs::perms(0755));  // to be cleaned up
        if (c.earlier) {
            EXPECT_EQ(ReadBytes(In("ro/grey.xqi")), (std::vector<std::uint8_t>{1, 2, 3}));
        }
    }
}

// The output folder removed while a batch runs, one picture at a time.
// b's output is a FIFO and its stream is larger than a pipe holds, so the
// batch stays in b until the test has removed the folder and reads the
// stream: a is written by then, and c and d are still to come.
TEST_F(ConvertCommand, OutputFolderRemovedMidBatchFailsEachLaterPictureByName) {
    Picture("a.bmp", 16, 16);
    NoisyPicture("b.bmp");
    Picture("c.bmp", 16, 16);
    Picture("d.bmp", 32, 16);
    ASSERT_EQ(Run({"-b", "10", "-o", "b-alone.xqi", "b.bmp"}).exitCode, 0);
    // b's stream from an undisturbed run with the same settings, to compare with what comes
    // through the FIFO.
    const std::vector<std::uint8_t> expected = ReadBytes(In("b-alone.xqi"));
    ASSERT_GT(expected.size(), 4 * 65536u) << "well over the 64 KiB a pipe holds";
    fs::create_directory(In("out"));
    // Put in place before the batch starts, so that b's output meets a FIFO that already has a
    // reader.
    testing::FifoReader b(In("out/b.xqi"));
    ASSERT_GE(b.Fd(), 0) << std::strerror(errno);

    // Tells the test that the batch has ended: the thread closes the writing end once Run returns,
    // and poll then wakes on the reading end. O_CLOEXEC keeps both ends out of the started
    // program, which could otherwise hold the pipe open.
    int ended[2];
    ASSERT_EQ(::pipe2(ended, O_CLOEXEC), 0);
    // Run blocks until the program ends, so it needs a thread of its own while the test waits on
    // the FIFO.
    auto batch = std::async(std::launch::async, [&] {
        testing::ProgramResult result = Run({"-j", "1", "-b", "10", "-d", "out", "a.bmp", "b.bmp", "c.bmp", "d.bmp"});
        ::close(ended[1]);
        return result;
    });
    // Whichever comes first: b's first bytes, or the end of a batch that never wrote them.
    pollfd waits[] = {{b.Fd(), POLLIN, 0}, {ended[0], POLLIN, 0}};
    // Waits without a time limit and starts again when a signal interrupts it. A closed pipe is
    // reported as a hang-up even though only POLLIN is asked for.
    while (::poll(waits, 2, -1) < 0 && errno == EINTR) {
    }
    const bool writingB = (waits[0].revents & POLLIN) != 0;
    // Must come before the stream is read: reading lets b finish, and the batch could then write c
    // while the folder still exists. Removing the FIFO's name does not disturb the ends that are
    // already open.
    fs::remove_all(In("out"));
    // Has to come before batch.get(), as the program cannot finish b until the pipe is emptied.
    const std::vector<std::uint8_t> streamed = b.ReadToEnd();
    const testing::ProgramResult result = batch.get();
    ::close(ended[0]);

    // Checked after the thread has been joined and the pipe closed, so a failure here leaves
    // nothing running.
    ASSERT_TRUE(writingB) << "the batch never wrote into out/b.xqi: " << result.err;
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "wrote out/a.xqi (16 x 16, 21 bytes)\nwrote out/b.xqi (512 x 512, " +
                              std::to_string(expected.size()) + " bytes)\n");
    // The missing folder is not made again for the later pictures, and each of them gets its own
    // line.
    EXPECT_EQ(result.err,
              "ruvelo-cli: out/c.xqi: Failed to create file (No such file or directory)\n"
              "ruvelo-cli: out/d.xqi: Failed to create file (No such file or directory)\n");
    EXPECT_TRUE(streamed == expected) << "b's stream whole, though its folder went";
    EXPECT_EQ(folder_.Entries(), (std::vector<std::string>{"a.bmp", "b-alone.xqi", "b.bmp", "c.bmp", "d.bmp"}))
        << "no stray files";
}

TEST_F(ConvertCommand, ParallelJobsWriteTheSameBytes) {
    std::vector<std::string> names;
    for (int i = 0; i < 6; ++i) {
        names.push_back("p" + std::to_string(i) + ".bmp");
        // Sizes go from 40 x 24 to 80 x 29 and the colours differ, so outputs that were swapped
        // between jobs would not match.
        Picture(names.back(), 40 + 8 * i, 24 + i, qRgb(30 * i, 255 - 30 * i, 90));
    }
    fs::create_directory(In("one"));
    fs::create_directory(In("many"));
    std::vector<std::string> serial{"-j", "1", "-d", "one"};
    // As many jobs as pictures, so that the six can be in work at the same time.
    std::vector<std::string> parallel{"-j", "6", "-d", "many"};
    serial.insert(serial.end(), names.begin(), names.end());
    parallel.insert(parallel.end(), names.begin(), names.end());
    ASSERT_EQ(Run(serial).exitCode, 0);
    ASSERT_EQ(Run(parallel).exitCode, 0);
    for (int i = 0; i < 6; ++i) {
        const std::string output = "p" + std::to_string(i) + ".xqi";
        EXPECT_EQ(ReadBytes(In("one/" + output)), ReadBytes(In("many/" + output))) << output;
    }
}

// A BMP is read from the mapped file and a PNG decoded by Qt; neither the
// way in nor the threads and jobs may change a byte.
TEST_F(ConvertCommand, ThreadsJobsAndTheWayInWriteTheSameBytes) {
    NoisyPicture("noise.bmp");
    // Made by loading the BMP and saving it as PNG, which is lossless, so both files hold the same
    // pixels.
    ASSERT_TRUE(QImage(QString::fromStdString(In("noise.bmp").string()))
                    .save(QString::fromStdString(In("noise.png").string()), "PNG"));
    // 100 x 37 is no multiple of 16 and is stretched to 112 x 48. That is three rows of
    // macroblocks, fewer than the 4 and 32 threads tried below.
    Picture("odd.bmp", 100, 37, qRgb(200, 40, 90));
    // The reference is made with one thread; every setting in the loop must match it byte for
    // byte.
    ASSERT_EQ(Run({"-q", "2", "-o", "expected.xqi", "--threads", "1", "noise.bmp"}).exitCode, 0);
    ASSERT_EQ(Run({"-o", "odd-expected.xqi", "--threads", "1", "odd.bmp"}).exitCode, 0);
    const std::vector<std::uint8_t> expected = ReadBytes(In("expected.xqi"));
    ASSERT_GT(expected.size(), 2 * 65536u) << "several sink buffers";
    // The empty list leaves the number of threads to the encoder, and the last one combines jobs
    // with threads.
    for (const std::vector<std::string>& settings :
         {std::vector<std::string>{"--threads", "4"}, {"--threads", "32"}, {}, {"-j", "2", "--threads", "3"}}) {
        for (const char* picture : {"noise.bmp", "noise.png"}) {
            std::vector<std::string> arguments = {"-q", "2", "-o", "got.xqi", picture};
            arguments.insert(arguments.begin(), settings.begin(), settings.end());
            ASSERT_EQ(Run(arguments).exitCode, 0) << picture;
            EXPECT_TRUE(ReadBytes(In("got.xqi")) == expected) << picture << " with " << settings.size() << " settings";
        }
        std::vector<std::string> arguments = {"-o", "odd.xqi", "odd.bmp"};
        arguments.insert(arguments.begin(), settings.begin(), settings.end());
        ASSERT_EQ(Run(arguments).exitCode, 0);
        EXPECT_EQ(ReadBytes(In("odd.xqi")), ReadBytes(In("odd-expected.xqi")));
    }
}

TEST_F(ConvertCommand, ReencodesAnXqiFileButNeverOverItself) {
    Picture("grey.bmp", 16, 16);
    ASSERT_EQ(Run({"-b10", "grey.bmp"}).exitCode, 0);
    // Without options the output name comes from the picture's name, and for grey.xqi that is
    // grey.xqi again.
    const testing::ProgramResult over = Run({"grey.xqi"});
    EXPECT_EQ(over.exitCode, 1);
    EXPECT_NE(over.err.find("would replace the picture itself"), std::string::npos) << over.err;
    EXPECT_EQ(ReadBytes(In("grey.xqi")), kMidGreyStream);
    ASSERT_EQ(Run({"-b10", "-o", "again.xqi", "grey.xqi"}).exitCode, 0);
    EXPECT_EQ(ReadBytes(In("again.xqi")), kMidGreyStream) << "mid-grey survives a round trip exactly";
}

TEST_F(ConvertCommand, HelpTeachesAndVersionAnswers) {
    const testing::ProgramResult help = Run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* text : {"--quantiser", "--max-bytes", "--brightness", "--palette", "--output-dir",
                             "--no-overwrite", "--jobs", "--threads", "Ctrl+C", "Examples:", "Exit status"}) {
        EXPECT_NE(help.out.find(text), std::string::npos) << text;
    }
    const testing::ProgramResult version =
        testing::RunProgram(fs::path(RUVELO_BIN_DIR) / "ruvelo-cli", {"--version"}, folder_.Path());
    EXPECT_EQ(version.exitCode, 0);
    // rfind with position 0 can match at the very start alone, so this tests that the text begins
    // with the program's name.
    EXPECT_EQ(version.out.rfind("ruvelo-cli ", 0), 0u);
    // The libraries the bytes can depend on, each on a line of its own.
    for (const char* library : {"\nlibjpeg-turbo ", "\nlibpng 1.", "\nLittle CMS 2."}) {
        EXPECT_NE(version.out.find(library), std::string::npos) << library << " in " << version.out;
    }
    const testing::ProgramResult helpCommand =
        testing::RunProgram(fs::path(RUVELO_BIN_DIR) / "ruvelo-cli", {"help", "convert"}, folder_.Path());
    EXPECT_EQ(helpCommand.exitCode, 0);
    EXPECT_EQ(helpCommand.out, help.out) << "help convert is convert --help";
    const testing::ProgramResult unknown =
        testing::RunProgram(fs::path(RUVELO_BIN_DIR) / "ruvelo-cli", {"shrink"}, folder_.Path());
    // An unknown command is a usage error like a bad option, hence 2.
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_EQ(unknown.err, "ruvelo-cli: Unknown command 'shrink'\nTry 'ruvelo-cli --help' for more information.\n");
}

// --- Interrupting a batch ---------------------------------------------------

struct InterruptCase {
    // The exit code is 128 plus the signal's number, as a shell reports it: SIGINT is 2 and gives
    // 130, SIGTERM is 15 and gives 143, SIGHUP is 1 and gives 129.
    int signal;
    int exitCode;
    bool maxBytes = false;  // each picture searched for and written from memory
};

// The same fixture, run once for each InterruptCase; GetParam() returns the case in hand.
class InterruptedConvert : public ConvertCommand, public ::testing::WithParamInterface<InterruptCase> {};

// Every output already holds an earlier file. The test stops reading stdout
// after the first "wrote" line, so the program stalls on its one-page pipe
// long before the last picture; then comes the signal. Each output must be
// either a whole new XQI file or the earlier file untouched.
TEST_P(InterruptedConvert, StopsTheBatchAndLeavesOnlyWholeFiles) {
    // The regular expression below contains this number as text, so the two have to be changed
    // together.
    constexpr int kPictures = 300;
    // Three bytes that are no XQI stream, so an untouched output can be told from a new one.
    const std::vector<std::uint8_t> earlier = {'o', 'l', 'd'};
    fs::create_directory(In("out"));
    std::vector<std::string> arguments = {"--jobs", "2", "-d", "out"};
    if (GetParam().maxBytes) arguments.insert(arguments.end(), {"--max-bytes", "2k"});
    for (int i = 0; i < kPictures; ++i) {
        const std::string name = "p" + std::to_string(i);
        // BMP and PNG take turns, so the signal meets both ways of reading a picture.
        arguments.push_back(name + (i % 2 ? ".png" : ".bmp"));
        Picture(arguments.back(), 64, 48, qRgb(i % 256, 90, 255 - i % 256), i % 2 ? "PNG" : "BMP");
        WriteBytes(In("out/" + name + ".xqi"), earlier);
    }
    // RunningProgram takes the complete argument list; unlike Run, it is not given the command
    // word by the fixture.
    arguments.insert(arguments.begin(), "convert");

    testing::RunningProgram program(fs::path(RUVELO_BIN_DIR) / "ruvelo-cli", arguments, folder_.Path());
    ASSERT_TRUE(program.Started());
    // Once this line is here the program has written at least one picture, so the signal reaches a
    // batch that is under way.
    const std::optional<std::string> first = program.ReadLine();
    ASSERT_TRUE(first && first->starts_with("wrote out/")) << first.value_or("no output");
    program.Signal(GetParam().signal);
    const testing::ProgramResult result = program.Finish();

    EXPECT_EQ(result.exitCode, GetParam().exitCode);
    std::smatch counts;
    // regex_match has to cover the whole of stderr, so any further message would fail. The group
    // picks out the number of pictures converted.
    ASSERT_TRUE(std::regex_match(result.err, counts, std::regex("ruvelo-cli: interrupted: (\\d+) of 300 pictures converted\n")))
        << result.err;
    const int converted = std::stoi(counts[1]);
    EXPECT_GE(converted, 1);
    EXPECT_LT(converted, kPictures) << "no new picture is started once stopped";

    // Starts at 1 because ReadLine has already taken the first "wrote" line; the loop counts the
    // ones left in result.out.
    int wrote = 1;
    for (std::size_t at = result.out.find("wrote "); at != std::string::npos; at = result.out.find("wrote ", at + 1)) ++wrote;
    EXPECT_EQ(wrote, converted) << "every picture counted was reported as written";

    int replaced = 0;
    int kept = 0;
    for (const auto& entry : fs::directory_iterator(In("out"))) {
        const std::string name = entry.path().filename();
        // A temporary begins with a dot and ends in .tmp, so one left in the folder fails here.
        ASSERT_TRUE(name.starts_with("p") && name.ends_with(".xqi")) << "left behind: " << name;
        const std::vector<std::uint8_t> bytes = ReadBytes(entry.path());
        if (bytes == earlier) {
            ++kept;
            continue;
        }
        // Decoding the file shows that it is whole, which its name and size would not.
        const Result<DecodedXqi> decoded = DecodeXqi(bytes);
        EXPECT_TRUE(decoded.Ok()) << name << ": " << decoded.Error();
        ++replaced;
    }
    // The program's count, its "wrote" lines and the files on disk must agree, so a picture can
    // neither be replaced unreported nor reported without being written.
    EXPECT_EQ(replaced, converted);
    EXPECT_EQ(kept, kPictures - converted);
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedConvert,
                         ::testing::Values(InterruptCase{SIGINT, 130}, InterruptCase{SIGTERM, 143},
                                           InterruptCase{SIGHUP, 129}, InterruptCase{SIGINT, 130, true}),
                         testing::NamedBy([](const InterruptCase& c) {
                             // Gives names such as INT, TERM and HUP. SIGINT occurs twice, so the
                             // suffix is needed to keep the names of the tests unique, which
                             // GoogleTest demands.
                             return std::string(sigabbrev_np(c.signal)) + (c.maxBytes ? "WithMaxBytes" : "");
                         }));

// A FIFO in the output's place that nobody reads is waited on, and one
// SIGTERM ends the wait and the run; the FIFO stays.
TEST_F(ConvertCommand, AFifoOutputWithoutAReaderEndsAtOneSignal) {
    Picture("pic.bmp", 32, 32);
    fs::create_directory(In("out"));
    // Opening a FIFO for writing blocks while it has no reader, and this test does not provide
    // one.
    ASSERT_EQ(::mkfifo(In("out/pic.xqi").c_str(), 0666), 0);
    testing::RunningProgram program(fs::path(RUVELO_BIN_DIR) / "ruvelo-cli", {"convert", "-d", "out", "pic.bmp"},
                                    folder_.Path());
    ASSERT_TRUE(program.Started());
    ::usleep(300000);  // well into the wait: before its handler is in place, a SIGTERM would kill it
    program.Signal(SIGTERM);
    const testing::ProgramResult result = program.Finish();
    EXPECT_EQ(result.exitCode, 143);
    // The picture that was being waited on is not counted as converted.
    EXPECT_EQ(result.err, "ruvelo-cli: interrupted: 0 of 1 pictures converted\n");
    EXPECT_EQ(fs::symlink_status(In("out/pic.xqi")).type(), fs::file_type::fifo);
    // The FIFO is the one entry, so giving up has left no temporary beside it.
    EXPECT_EQ(testing::TemporaryFolder::EntriesOf(In("out")), std::vector<std::string>{"pic.xqi"});
}

// SIGKILL at any moment of a conversion leaves the earlier output as it
// was, or the new one whole, and never a part-written file. A kill in the
// instant between naming the finished file and renaming it over the output
// may leave that whole temporary; the next conversion of the output removes it.
TEST_F(ConvertCommand, AKilledConversionLeavesNoFileBehind) {
    const fs::path picture = NoisyPicture("noise.bmp");
    const std::vector<std::uint8_t> earlier = {'o', 'l', 'd'};
    // The finest quantiser and a single thread make the conversion take longer, which gives the
    // kills more chance to land inside it. "convert" is included because the list goes to the
    // program as it stands.
    const std::vector<std::string> args = {"convert", "-q", "2", "--threads", "1", "noise.bmp"};
    int killedWhileWriting = 0;
    // Twenty runs, killed from 0 to 38 ms after the start in steps of 2 ms, to hit different
    // points of the conversion.
    for (int delay = 0; delay < 20; ++delay) {
        // Put back in each round, as a run that finished before its kill has replaced it.
        WriteBytes(In("noise.xqi"), earlier);
        testing::RunningProgram program(fs::path(RUVELO_BIN_DIR) / "ruvelo-cli", args, folder_.Path());
        ASSERT_TRUE(program.Started());
        ::usleep(useconds_t(delay) * 2000);
        program.Signal(SIGKILL);
        // Waits for the killed program to be gone, so the folder no longer changes while it is
        // inspected.
        program.Finish();
        const std::vector<std::uint8_t> bytes = ReadBytes(In("noise.xqi"));
        // This also counts a kill that came before the program had begun to write, since the
        // output looks the same then.
        if (bytes == earlier) {
            ++killedWhileWriting;
        } else {
            EXPECT_TRUE(DecodeXqi(bytes).Ok()) << "killed after " << delay * 2 << " ms";
        }
        for (const std::string& entry : folder_.Entries()) {
            // The .stderr file comes from running the program, not from the conversion, and is
            // passed over here and in the last check.
            if (entry == "noise.bmp" || entry == "noise.xqi" || entry == ".stderr") continue;
            EXPECT_TRUE(entry.starts_with(".noise.xqi.") && entry.ends_with(".tmp"))
                << entry << ", killed after " << delay * 2 << " ms";
            // A temporary that has a name must already be a complete stream: it gets that name
            // when the file is finished.
            EXPECT_TRUE(DecodeXqi(ReadBytes(In(entry))).Ok())
                << entry << " is part-written, killed after " << delay * 2 << " ms";
        }
    }
    // Without this the test could pass although every run had finished before its kill, and would
    // then have shown nothing.
    EXPECT_GT(killedWhileWriting, 0) << "no kill came before the output was complete";
    // As a kill in that instant would leave it, an hour ago.
    const fs::path leftover = In(".noise.xqi.0ld0ld00.tmp");
    WriteBytes(leftover, earlier);
    // The two entries are the access time and the modification time, both moved back by 3600
    // seconds.
    const timespec hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, leftover.c_str(), hourAgo, 0), 0);
    // RunProgram is called directly since args already starts with "convert", which Run would add
    // a second time.
    EXPECT_EQ(testing::RunProgram(fs::path(RUVELO_BIN_DIR) / "ruvelo-cli", args, folder_.Path()).exitCode, 0);
    std::vector<std::string> entries = folder_.Entries();
    std::erase(entries, ".stderr");
    // Temporaries that the kills above may have left must be gone as well, not just the one placed
    // by hand.
    EXPECT_EQ(entries, (std::vector<std::string>{"noise.bmp", "noise.xqi"})) << "a whole temporary is removed";
}

}  // namespace
}  // namespace ruvelo
