// ruvelo-cli in pipes: "-" for standard input and output in convert, decode and info.
#include <gtest/gtest.h>

#include <QImage>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "io/xqi_file_bytes.h"
#include "picture/picture_file.h"
#include "picture/picture_reader.h"
#include "tests/piped_program.h"
#include "tests/pseudo_terminal.h"
#include "tests/temporary_folder.h"
#include "tests/test_names.h"

namespace ruvelo {
namespace {

namespace fs = std::filesystem;
using testing::Plumbing;
using testing::ProgramResult;
using testing::ReadBytes;
using testing::TemporaryFolder;

// Braces here pick the iterator-range constructor, since a byte iterator doesn't convert to char.
// Zero bytes survive, so a whole binary file can be compared with captured output.
std::string Text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

const fs::path kXqiFixtures = fs::path(RUVELO_TEST_DATA) / "xqi";

// GoogleTest builds a new fixture object for each test, so each one gets its own folder_ and file
// names such as ramp.png or file.xqi can be reused without clashing.
class PipeCommands : public ::testing::Test {
protected:
    ProgramResult Run(const std::vector<std::string>& arguments) {
        return testing::RunProgram(fs::path(RUVELO_BIN_DIR) / "ruvelo-cli", arguments, folder_.Path());
    }
    ProgramResult Piped(const std::vector<std::string>& arguments, const Plumbing& plumbing) {
        return testing::RunPiped(fs::path(RUVELO_BIN_DIR) / "ruvelo-cli", arguments, folder_.Path(), plumbing);
    }
    // Loads the whole file into memory and passes it as the first member of Plumbing, so the
    // program receives the content but not the name.
    ProgramResult PipedFrom(const std::vector<std::string>& arguments, const fs::path& file) {
        return Piped(arguments, {Text(ReadBytes(file))});
    }

    // No symmetry: red grows to the right, blue downwards, so a flip or a channel swap shows.
    fs::path Ramp(const std::string& name, const char* format, int width = 37, int height = 21) {
        QImage image(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y) {
            // At the default 37 x 21 neither ramp wraps: red ends at 36 * 7 = 252 and blue at 20 *
            // 12 = 240. In a wider picture red starts again at x = 37, where 259 % 256 = 3.
            for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x * 7 % 256, (x * y) % 256, y * 12 % 256));
        }
        // EXPECT rather than ASSERT, because ASSERT returns without a value and can't be used in a
        // method that returns a path. A failed save is reported, but the test carries on.
        EXPECT_TRUE(image.save(QString::fromStdString(In(name).string()), format));
        return In(name);
    }

    fs::path In(const std::string& name) const { return folder_.Path() / name; }

    TemporaryFolder folder_;
};

// "wrote NAME (details)" as written for a file, with standard output named instead.
std::string WroteStandardOutput(const std::string& wroteFile) {
    // Keeps everything from the first " (", so "wrote file.xqi (48 x 32, 900 bytes)" becomes
    // "wrote standard output (48 x 32, 900 bytes)" and later lines, such as those of --stats, are
    // kept too. Input without " (" makes substr throw std::out_of_range.
    return "wrote standard output" + wroteFile.substr(wroteFile.find(" ("));
}

struct FormatCase {
    const char* name;
    // The name to create in the test's folder when qtFormat is set, otherwise a path below
    // RUVELO_TEST_DATA.
    const char* file;
    const char* qtFormat;  // null: a fixture of tests/data
};

class PipeConversion : public PipeCommands, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(PipeConversion, GivesTheBytesOfAFileConversionAndNothingElseOnStdout) {
    const FormatCase& c = GetParam();
    const fs::path picture = c.qtFormat ? Ramp(c.file, c.qtFormat) : fs::path(RUVELO_TEST_DATA) / c.file;
    // The file conversion runs first because both its output file and its printed line are the
    // reference for the piped run. Both runs need the same -q, or the bytes could differ.
    const ProgramResult file = Run({"convert", "-q", "4", "-o", "file.xqi", picture.string()});
    ASSERT_EQ(file.exitCode, 0) << file.err;

    const ProgramResult piped = PipedFrom({"convert", "-q", "4", "-", "-o", "-"}, picture);
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print two binary streams into the
    // test log.
    EXPECT_TRUE(piped.out == Text(ReadBytes(In("file.xqi")))) << "the stream, and only the stream";
    // With "-o -" standard output belongs to the stream, so the line that a file conversion prints
    // there is expected on standard error.
    EXPECT_EQ(piped.err, WroteStandardOutput(file.out));
}

INSTANTIATE_TEST_SUITE_P(Formats, PipeConversion,
                         ::testing::Values(FormatCase{"Jpeg", "ramp.jpg", "JPEG"}, FormatCase{"Png", "ramp.png", "PNG"},
                                           FormatCase{"Bmp", "ramp.bmp", "BMP"},
                                           FormatCase{"Gif", "colours-256.gif", nullptr}),
                         testing::NamedBy(&FormatCase::name));

// A pipe into a file and a file into a pipe; --stats goes where the wrote line goes.
TEST_F(PipeCommands, PipesAndFilesMixAndStatsFollowTheWroteLine) {
    const fs::path picture = Ramp("ramp.png", "PNG");
    ASSERT_EQ(Run({"convert", "-o", "file.xqi", "ramp.png"}).exitCode, 0);
    // Read now because the --stats run further down writes file.xqi again.
    const std::vector<std::uint8_t> expected = ReadBytes(In("file.xqi"));

    const ProgramResult intoFile = PipedFrom({"convert", "-", "-o", "out.xqi"}, picture);
    EXPECT_EQ(intoFile.exitCode, 0) << intoFile.err;
    // The picture is 37 x 21, and the line gives each side raised to the next multiple of 16: 48 x
    // 32.
    EXPECT_EQ(intoFile.out, "wrote out.xqi (48 x 32, " + std::to_string(expected.size()) + " bytes)\n");
    EXPECT_TRUE(ReadBytes(In("out.xqi")) == expected);

    const ProgramResult stats = Piped({"convert", "--stats", "ramp.png", "-o", "-"}, {});
    EXPECT_EQ(stats.exitCode, 0) << stats.err;
    EXPECT_TRUE(stats.out == Text(expected));
    const ProgramResult fileStats = Run({"convert", "--stats", "ramp.png", "-o", "file.xqi"});
    EXPECT_EQ(stats.err, WroteStandardOutput(fileStats.out)) << "the same figures from the stream in memory";
    EXPECT_NE(stats.err.find(" dB\n"), std::string::npos) << stats.err;
}

// The encoder has coded slices when the PNG runs out: none of them may reach stdout.
TEST_F(PipeCommands, APictureThatFailsMidwayLeavesStandardOutputEmpty) {
    const fs::path picture = Ramp("big.png", "PNG", 640, 480);
    std::vector<std::uint8_t> bytes = ReadBytes(picture);
    // A PNG keeps its header at the front, so the size can still be read and the cut only shows in
    // the pixel data. Only the copy in memory is shortened.
    bytes.resize(bytes.size() * 2 / 3);

    const ProgramResult piped = Piped({"convert", "-", "-o", "-"}, {Text(bytes)});
    EXPECT_EQ(piped.exitCode, 1);
    EXPECT_EQ(piped.out, "");
    EXPECT_EQ(piped.err, "ruvelo-cli: standard input: " + std::string(kCutShortMessage) + "\n");
}

TEST_F(PipeCommands, DecodeGivesThePictureOfAFileDecode) {
    for (const std::string format : {"png", "bmp"}) {
        const fs::path xqi = kXqiFixtures / "palette-16x16.xqi";
        const ProgramResult file = Run({"decode", xqi.string(), "-o", "file." + format});
        ASSERT_EQ(file.exitCode, 0) << file.err;
        // "-" has no file ending to tell PNG from BMP, so the piped run names the format, while
        // the file run leaves it to "file." + format.
        const ProgramResult piped = PipedFrom({"decode", "-", "-o", "-", "--format", format}, xqi);
        EXPECT_EQ(piped.exitCode, 0) << piped.err;
        EXPECT_TRUE(piped.out == Text(ReadBytes(In("file." + format)))) << format;
        EXPECT_EQ(piped.err, "wrote standard output (16 x 16)\n");
    }
}

TEST_F(PipeCommands, InfoNamesStandardInputInTextAndDashInJson) {
    const ProgramResult text = PipedFrom({"info", "-"}, kXqiFixtures / "cmyk-16x16.xqi");
    EXPECT_EQ(text.exitCode, 0) << text.err;
    // rfind with position 0 can only match at the very start, which makes this a prefix test; the
    // rest of the report is left unchecked.
    EXPECT_EQ(text.out.rfind("standard input\n  size             16 x 16\n", 0), 0u) << text.out;

    const ProgramResult json = PipedFrom({"info", "--json", "-"}, kXqiFixtures / "truncated.xqi");
    EXPECT_EQ(json.exitCode, 1);
    // A failing input still yields a complete JSON array with the error as its entry, so a script
    // can parse the output even though the exit status is 1.
    EXPECT_EQ(json.out, "[\n  {\"file\": \"-\", \"error\": \"File is cut short: the stream ends at byte 70\"}\n]\n");
    EXPECT_EQ(json.err, "ruvelo-cli: standard input: File is cut short: the stream ends at byte 70\n");
}

struct BoundCase {
    const char* name;
    std::vector<std::string> arguments;
    // The largest size still accepted; the test uses one byte more, the smallest size that must be
    // refused.
    std::uintmax_t largest;
    const char* what;
};

class InputBound : public PipeCommands, public ::testing::WithParamInterface<BoundCase> {};

// Standard input from a sparse file one byte past the bound: refused by its
// size, before a byte of it is held.
TEST_P(InputBound, RefusesMoreThanTheLargestFileOfItsKind) {
    const BoundCase& c = GetParam();
    testing::WriteBytes(In("huge"), {});
    // Growing the empty file fills it with zeros, so no picture or stream is needed to reach the
    // bound.
    fs::resize_file(In("huge"), c.largest + 1);
    // O_CLOEXEC keeps this extra descriptor from staying open in a program that is started.
    const int fd = ::open(In("huge").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    Plumbing plumbing;
    // The test keeps ownership of the descriptor: it must stay open until Piped returns and is
    // closed right after.
    plumbing.inputFd = fd;
    const ProgramResult result = Piped(c.arguments, plumbing);
    ::close(fd);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "ruvelo-cli: standard input: Larger than " + std::string(c.what) + " (more than " +
                              std::to_string(c.largest) + " bytes)\n");
    EXPECT_EQ(folder_.Entries(), std::vector<std::string>{"huge"}) << "no output";
}

INSTANTIATE_TEST_SUITE_P(
    Commands, InputBound,
    ::testing::Values(
        BoundCase{"Convert", {"convert", "-", "-o", "out.xqi"}, kLargestPipedPicture, "any picture file that converts"},
        BoundCase{"Decode", {"decode", "-", "-o", "out.png"}, kLargestXqiFile, "any XQI stream"},
        BoundCase{"Info", {"info", "-"}, kLargestXqiFile, "any XQI stream"}),
    testing::NamedBy(&BoundCase::name));

// A reader that went away: exit status 1 and a message, not death by
// SIGPIPE. Started without a stdout at all, the stream must not land in
// whatever file took descriptor 1 (the picture's copy in memory).
TEST_F(PipeCommands, AClosedStandardOutputIsAnErrorNotACrash) {
    const fs::path picture = Ramp("ramp.bmp", "BMP");
    const std::string xqi = (kXqiFixtures / "cmyk-16x16.xqi").string();
    const struct {
        std::vector<std::string> arguments;
        bool absent;  // else a pipe without a reader
        const char* what;
        // The system's text for the failed write: EPIPE for a pipe without a reader, EBADF for a
        // missing descriptor.
        const char* reason;
    } cases[] = {
        {{"convert", "ramp.bmp", "-o", "-"}, false, "stream", "Broken pipe"},
        {{"decode", xqi, "-o", "-", "--format", "bmp"}, false, "picture", "Broken pipe"},
        {{"convert", "-", "-o", "-"}, true, "stream", "Bad file descriptor"},
        {{"decode", "-", "-o", "-", "--format", "png"}, true, "picture", "Bad file descriptor"},
    };
    for (const auto& c : cases) {
        Plumbing plumbing;
        // Rows that name a file get this input as well; only those with "-" as their input depend
        // on it.
        plumbing.input = Text(ReadBytes(c.arguments[0] == "convert" ? picture : fs::path(xqi)));
        (c.absent ? plumbing.outputAbsent : plumbing.outputClosed) = true;
        const ProgramResult result = Piped(c.arguments, plumbing);
        EXPECT_EQ(result.exitCode, 1) << c.arguments[0] << ": -1 is a death by signal";
        // The total after "of" depends on the encoded size, so only the start and the end of the
        // message are compared. The 0 pins down that not one byte was written.
        const std::string lead =
            "ruvelo-cli: standard output: Could not write the " + std::string(c.what) + " after 0 of";
        EXPECT_EQ(result.err.rfind(lead, 0), 0u) << result.err;
        EXPECT_TRUE(result.err.ends_with(" bytes (" + std::string(c.reason) + ")\n")) << result.err;
    }
}

TEST_F(PipeCommands, TerminalsAreRefusedAsUsageErrors) {
    testing::Terminal terminal;
    // Without a pseudo-terminal nothing here can be tested, so the test is skipped rather than
    // failed.
    if (terminal.Device() < 0) GTEST_SKIP() << "no pseudo-terminal here";
    Ramp("ramp.bmp", "BMP");
    const char* const binaryOut = "Standard output is a terminal: redirect it to a file or a pipe, or give -o FILE";
    const char* const typedIn = "Standard input is a terminal: pipe a file in, or name it";
    const struct {
        std::vector<std::string> arguments;
        bool terminalIn;
        const char* message;
    } cases[] = {
        {{"convert", "ramp.bmp", "-o", "-"}, false, binaryOut},
        {{"decode", (kXqiFixtures / "cmyk-16x16.xqi").string(), "-o", "-", "--format", "png"}, false, binaryOut},
        {{"convert", "-", "-o", "out.xqi"}, true, typedIn},
        {{"decode", "-", "-o", "out.png"}, true, typedIn},
        {{"info", "-"}, true, typedIn},
    };
    for (const auto& c : cases) {
        // A new Plumbing for each row, so a terminal set as input in one row doesn't carry over
        // into the next.
        Plumbing plumbing;
        (c.terminalIn ? plumbing.inputFd : plumbing.outputFd) = terminal.Device();
        const ProgramResult result = Piped(c.arguments, plumbing);
        // Status 2 marks wrong usage, apart from the 1 given when reading or writing fails.
        EXPECT_EQ(result.exitCode, 2) << c.message;
        // The hint names the subcommand in use, for instance "Try 'ruvelo-cli info --help' for
        // more information."
        EXPECT_EQ(result.err, "ruvelo-cli: " + std::string(c.message) + "\nTry 'ruvelo-cli " + c.arguments[0] +
                                  " --help' for more information.\n");
    }
    // Checked once after all rows: neither out.xqi nor out.png may exist, so the refusal has to
    // come before an output file is created.
    EXPECT_EQ(folder_.Entries(), std::vector<std::string>{"ramp.bmp"}) << "nothing written";
}

}  // namespace
}  // namespace ruvelo
