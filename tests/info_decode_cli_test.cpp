// ruvelo-cli info, decode and convert --stats, run as the user runs them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>

#include <QColor>
#include <QImage>

#include "decoder/xqi_decoder.h"
#include "decoder/ycbcr_to_rgb.h"
#include "tests/encode_in_memory.h"
#include "tests/piped_program.h"
#include "tests/run_program.h"
#include "tests/temporary_folder.h"

namespace ruvelo {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::TemporaryFolder;
using testing::WriteBytes;

// Runs the built ruvelo-cli as a child process and compares its exit status, standard output,
// standard error and written files with exact expectations. Each test gets its own temporary
// folder filled with four small .xqi fixtures, so relative names on the command line and absolute
// paths in the checks mean the same files. Pictures the command writes are read back through
// QImage and held against the pixels that the decoder linked into this test gives for the same
// stream. Exit status 1 is expected when some file fails and 2 when the command line itself is
// wrong. Messages are compared word for word, so rewording one in the program means changing it
// here too.
const fs::path kFixtures = fs::path(RUVELO_TEST_DATA) / "xqi";

// Runs in a fresh folder holding copies of the fixtures of tests/data/xqi.
class XqiCommands : public ::testing::Test {
protected:
    // Copies are used because decode writes beside its input by default, which would otherwise put
    // pictures among the shared test data. The failure test also compares the folder's whole
    // listing, so adding a fixture here means adding its name there.
    void SetUp() override {
        for (const char* name : {"cmyk-16x16.xqi", "palette-16x16.xqi", "truncated.xqi", "bad-code.xqi"}) {
            fs::copy_file(kFixtures / name, In(name));
        }
    }

    // The folder is passed along with the arguments so that they can be bare names and the
    // messages show them just as typed. Tests that write pictures leave fileSizeLimit at 0, so 0
    // does not stand for a cap of zero bytes; the failed write test passes 100.
    testing::ProgramResult Run(const std::vector<std::string>& arguments, long fileSizeLimit = 0) {
        return testing::RunProgram(fs::path(RUVELO_BIN_DIR) / "ruvelo-cli", arguments, folder_.Path(), fileSizeLimit);
    }

    // Gives the full path, for use by the test process itself, whose own working directory is not
    // the temporary folder.
    fs::path In(const std::string& name) const { return folder_.Path() / name; }

    // GoogleTest builds a new fixture object for each test, so the folder exists before SetUp
    // copies into it and no test sees another's output.
    TemporaryFolder folder_;
};

// Bits per pixel is file size x 8 / pixels: 82 x 8 / 256 = 2.5625. That is an exact tie at three
// decimals and prints as 2.562, while the JSON form has room for 2.5625.
constexpr const char* kCmykInfo =
    "cmyk-16x16.xqi\n"
    "  size             16 x 16\n"
    "  palette          none\n"
    "  slices           1\n"
    "  quantiser        6 (scale 3)\n"
    "  file size        82 bytes\n"
    "  bits per pixel   2.562\n";

// Sixteen palette entries print eight to a line, the second line indented to the column where the
// values start. Here 283 x 8 / 256 = 8.84375 bits per pixel, shown as 8.844.
constexpr const char* kPaletteInfo =
    "palette-16x16.xqi\n"
    "  size             16 x 16\n"
    "  palette          03020100 07060504 0B0A0908 0F0E0D0C 13121110 17161514 1B1A1918 1F1E1D1C\n"
    "                   23222120 27262524 2B2A2928 2F2E2D2C 33323130 37363534 3B3A3938 3F3E3D3C\n"
    "  slices           1\n"
    "  quantiser        2 (scale 1)\n"
    "  file size        283 bytes\n"
    "  bits per pixel   8.844\n";

// A FIFO nobody writes is refused at once rather than waited on.
TEST_F(XqiCommands, InfoDescribesGoodFilesAndNamesTheFaultOfBadOnes) {
    fs::create_directory(In("folder.xqi"));
    ASSERT_EQ(::mkfifo(In("fifo.xqi").c_str(), 0666), 0);
    // Good and bad files alternate, so the run shows that a fault does not stop the files after
    // it, yet still turns the exit status to 1.
    const testing::ProgramResult result = Run({"info", "cmyk-16x16.xqi", "truncated.xqi", "palette-16x16.xqi",
                                               "bad-code.xqi", "absent.xqi", "folder.xqi", "fifo.xqi"});
    EXPECT_EQ(result.exitCode, 1);
    // The blank line separates two descriptions. truncated.xqi stands between them on the command
    // line but leaves no gap of its own in the output.
    EXPECT_EQ(result.out, std::string(kCmykInfo) + "\n" + kPaletteInfo);
    // Faults come in the order of the arguments. The two streams are captured apart, so how they
    // would interleave on a terminal is not checked.
    EXPECT_EQ(result.err,
              "ruvelo-cli: truncated.xqi: File is cut short: the stream ends at byte 70\n"
              "ruvelo-cli: bad-code.xqi: Invalid run/level code at byte 40\n"
              "ruvelo-cli: absent.xqi: No such file or directory\n"
              "ruvelo-cli: folder.xqi: Is a directory\n"
              "ruvelo-cli: fifo.xqi: Not a regular file\n");

    // A single file has neither a leading nor a trailing blank line, and without a fault the
    // status is 0.
    const testing::ProgramResult good = Run({"info", "palette-16x16.xqi"});
    EXPECT_EQ(good.exitCode, 0);
    EXPECT_EQ(good.out, kPaletteInfo);
}

// One fact, one sentence: whichever command reads it, named or piped.
TEST_F(XqiCommands, AnEmptyFileIsEmptyToEveryCommand) {
    WriteBytes(In("empty.xqi"), {});
    // The name is what the message must call the input: the file as typed, or "standard input" for
    // a lone dash.
    const struct {
        std::vector<std::string> arguments;
        const char* name;
    } cases[] = {
        {{"convert", "-o", "out.xqi", "empty.xqi"}, "empty.xqi"},
        {{"info", "empty.xqi"}, "empty.xqi"},
        {{"decode", "empty.xqi"}, "empty.xqi"},
        {{"info", "-"}, "standard input"},
    };
    for (const auto& c : cases) {
        // A last argument of "-" needs a pipe, so that case goes through RunPiped with no bytes to
        // read; the others take the ordinary route.
        const testing::ProgramResult result =
            c.arguments.back() == "-"
                ? testing::RunPiped(fs::path(RUVELO_BIN_DIR) / "ruvelo-cli", c.arguments, folder_.Path(), {})
                : Run(c.arguments);
        EXPECT_EQ(result.exitCode, 1) << c.arguments[0];
        EXPECT_EQ(result.err, "ruvelo-cli: " + std::string(c.name) + ": File is empty\n") << c.arguments[0];
    }
}

TEST_F(XqiCommands, InfoJsonHasAnObjectPerFile) {
    const testing::ProgramResult result =
        Run({"info", "--json", "palette-16x16.xqi", "truncated.xqi", "cmyk-16x16.xqi"});
    EXPECT_EQ(result.exitCode, 1);
    // The failed file keeps its place in the array, as an object with an error in place of the
    // measurements, so entries still match the arguments one for one. Bits per pixel has up to
    // four decimals here: 8.84375 becomes 8.8438.
    EXPECT_EQ(result.out,
              "[\n"
              "  {\"file\": \"palette-16x16.xqi\", \"width\": 16, \"height\": 16, \"palette\": [\"03020100\", "
              "\"07060504\", \"0B0A0908\", \"0F0E0D0C\", \"13121110\", \"17161514\", \"1B1A1918\", \"1F1E1D1C\", "
              "\"23222120\", \"27262524\", \"2B2A2928\", \"2F2E2D2C\", \"33323130\", \"37363534\", \"3B3A3938\", "
              "\"3F3E3D3C\"], \"slices\": 1, \"quantiser\": 2, \"quantiserScaleMin\": 1, \"quantiserScaleMax\": 1, "
              "\"bytes\": 283, "
              "\"bitsPerPixel\": 8.8438},\n"
              "  {\"file\": \"truncated.xqi\", \"error\": \"File is cut short: the stream ends at byte 70\"},\n"
              "  {\"file\": \"cmyk-16x16.xqi\", \"width\": 16, \"height\": 16, \"palette\": null, \"slices\": 1, "
              "\"quantiser\": 6, \"quantiserScaleMin\": 3, \"quantiserScaleMax\": 3, \"bytes\": 82, \"bitsPerPixel\": 2.5625}\n"
              "]\n");
    // The fault is repeated on standard error, so a caller that saves the JSON still sees it.
    EXPECT_EQ(result.err, "ruvelo-cli: truncated.xqi: File is cut short: the stream ends at byte 70\n");

    // The name on disk is say "hi"\.xqi, holding both characters that JSON strings must escape.
    // The expected text is escaped twice, once for JSON and once for C++.
    fs::copy_file(In("cmyk-16x16.xqi"), In("say \"hi\"\\.xqi"));
    const testing::ProgramResult quoted = Run({"info", "--json", "say \"hi\"\\.xqi"});
    EXPECT_NE(quoted.out.find("{\"file\": \"say \\\"hi\\\"\\\\.xqi\", "), std::string::npos) << quoted.out;
}

// The first argument does double duty: it selects the command and is expected again in the closing
// "Try" line. The message leaves out the program's prefix.
struct UsageCase {
    std::vector<std::string> arguments;  // the command first
    const char* message;
};

TEST_F(XqiCommands, UsageErrorsSayWhatIsWrong) {
    // None of the files named here exists in the folder. A command that opened its inputs before
    // judging its arguments would report a missing file with status 1, not the usage error with
    // status 2.
    const UsageCase cases[] = {
        {{"info"}, "No file given"},
        {{"info", "--colour", "a.xqi"}, "Unknown option '--colour'"},
        {{"decode"}, "No file given"},
        {{"decode", "-o", "x.png", "a.xqi", "b.xqi"}, "--output takes one file; use --output-dir for several"},
        {{"decode", "-o", "x.png", "-d", "out", "a.xqi"}, "--output and --output-dir cannot be used together"},
        {{"decode", "a.xqi", "./a.xqi"}, "a.xqi and ./a.xqi would both write ./a.png"},
        {{"decode", "-d", "out", "one/a.xqi", "two/a.xqi"}, "one/a.xqi and two/a.xqi would both write out/a.png"},
        {{"decode", "a.xqi", "-o"}, "Option '-o' needs a value"},
        {{"decode", "--output=", "a.xqi"}, "Option '--output' needs a value"},
        {{"decode", "-o", "a.jpg", "a.xqi"}, "The output must end in .png or .bmp, or --format must say which (got "
                                             "'a.jpg')"},
        {{"decode", "-o", "a.bmp", "--format", "png", "a.xqi"}, "--format png disagrees with the output's name a.bmp"},
        {{"decode", "--format", "gif", "a.xqi"}, "--format must be png or bmp (got 'gif')"},
        {{"decode", "a.xqi", "-o", "-"}, "Standard output has no extension to choose the format by: give --format "
                                         "png or bmp"},
        {{"decode", "-"}, "Standard input ('-') has no name to make an output name from: give -o PICTURE, or -o - "
                          "for standard output"},
        {{"info", "-", "a.xqi", "-"}, "Standard input ('-') can be read only once"},
        {{"decode", "-x", "a.xqi"}, "Unknown option '-x'"},
        {{"decode", "a.png"}, "The output a.png would replace the file itself"},
        {{"decode", "-s", "0", "a.xqi"}, "--size must be a whole number from 1 to 65520 (got '0')"},
        {{"decode", "--size=12px", "a.xqi"}, "--size must be a whole number from 1 to 65520 (got '12px')"},
    };
    for (const UsageCase& c : cases) {
        const testing::ProgramResult result = Run(c.arguments);
        EXPECT_EQ(result.exitCode, 2) << c.message;
        EXPECT_EQ(result.err, "ruvelo-cli: " + std::string(c.message) + "\nTry 'ruvelo-cli " + c.arguments[0] +
                                  " --help' for more information.\n");
    }
}

TEST_F(XqiCommands, HelpForEachCommand) {
    for (const char* command : {"info", "decode"}) {
        const testing::ProgramResult help = Run({command, "--help"});
        EXPECT_EQ(help.exitCode, 0);
        // Searching backwards from position 0 can match at the very start alone, so this is a test
        // for a prefix.
        EXPECT_EQ(help.out.rfind(std::string("Usage: ruvelo-cli ") + command, 0), 0u) << help.out;
        EXPECT_NE(help.out.find("Exit status"), std::string::npos) << command;
    }
    const testing::ProgramResult overview = Run({"--help"});
    // The spaces on both sides tie the match to an indented entry in the list of commands, rather
    // than to the word inside a sentence.
    EXPECT_NE(overview.out.find("  info "), std::string::npos);
    EXPECT_NE(overview.out.find("  decode "), std::string::npos);
}

// The picture written must hold exactly the decoder's pixels.
void ExpectDecodedPixels(const fs::path& picture, const fs::path& xqi, XqiScale scale = XqiScale::Whole) {
    const std::vector<std::uint8_t> stream = ReadBytes(xqi);
    const Result<DecodedXqi> decoded = DecodeXqi(stream, scale);
    ASSERT_TRUE(decoded.Ok()) << decoded.Error();
    const std::vector<std::uint8_t> rgb = ConvertToRgb(decoded->planes);
    const QImage image(QString::fromStdString(picture.string()));
    // A picture that failed to load is a null QImage with width 0, so these two checks also stop
    // the loop from reading pixels that are not there.
    ASSERT_EQ(image.width(), decoded->planes.width) << picture;
    ASSERT_EQ(image.height(), decoded->planes.height) << picture;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The colours are packed three bytes a pixel with no padding between rows: in a
            // picture 16 wide, pixel (2, 1) starts at 3 x (1 x 16 + 2) = 54.
            const std::uint8_t* expected = &rgb[3 * (std::size_t(y) * std::size_t(image.width()) + std::size_t(x))];
            const QRgb pixel = image.pixel(x, y);
            // Fatal checks end at the first wrong pixel, which keeps a wholly wrong picture from
            // printing a failure for each one.
            ASSERT_EQ(qRed(pixel), expected[0]) << picture << " at " << x << ", " << y;
            ASSERT_EQ(qGreen(pixel), expected[1]) << picture << " at " << x << ", " << y;
            ASSERT_EQ(qBlue(pixel), expected[2]) << picture << " at " << x << ", " << y;
        }
    }
}

TEST_F(XqiCommands, DecodeWritesPngBesideTheFileOrTheNamedPngOrBmp) {
    const testing::ProgramResult beside = Run({"decode", "cmyk-16x16.xqi"});
    EXPECT_EQ(beside.exitCode, 0) << beside.err;
    EXPECT_EQ(beside.out, "wrote cmyk-16x16.png (16 x 16)\n");
    // The byte at index 0 of a PNG is 0x89, so the first letter of its signature is at index 1; a
    // BMP starts with its letter at index 0.
    EXPECT_EQ(ReadBytes(In("cmyk-16x16.png")).at(1), 'P') << "a PNG signature";
    ExpectDecodedPixels(In("cmyk-16x16.png"), In("cmyk-16x16.xqi"));

    // The extension is in capitals to show that the format is chosen without regard to case.
    ASSERT_EQ(Run({"decode", "--quiet", "-o", "out.BMP", "palette-16x16.xqi"}).exitCode, 0);
    EXPECT_EQ(ReadBytes(In("out.BMP")).at(0), 'B') << "a BMP signature";
    ExpectDecodedPixels(In("out.BMP"), In("palette-16x16.xqi"));

    // --format decides where the name does not: beside the file, and for a name without an extension.
    ASSERT_EQ(Run({"decode", "--quiet", "--format", "bmp", "palette-16x16.xqi"}).exitCode, 0);
    EXPECT_EQ(ReadBytes(In("palette-16x16.bmp")).at(0), 'B');
    // The value is accepted in capitals and after an equals sign, and the output keeps the name
    // given, with no extension added.
    ASSERT_EQ(Run({"decode", "--quiet", "--format=PNG", "-o", "noext", "palette-16x16.xqi"}).exitCode, 0);
    EXPECT_EQ(ReadBytes(In("noext")).at(1), 'P');
}

// The bound is kept as text because it goes onto the command line unchanged; width and height are
// the size the picture must come out at.
struct SizeCase {
    const char* size;
    int width;
    int height;
};

// A 64 x 32 picture: a bound on its longer side, never an enlargement, and
// at 16 each pixel the mean of the 4 x 4 it stands for.
TEST_F(XqiCommands, DecodeSizeBoundsTheLongerSide) {
    WriteBytes(In("scene.xqi"), testing::EncodeInMemory(testing::Scene(64, 32), 6));
    const Result<DecodedXqi> decoded = DecodeXqi(ReadBytes(In("scene.xqi")));
    ASSERT_TRUE(decoded.Ok()) << decoded.Error();
    // The unscaled pixels are kept as the reference for the block averages worked out at the end
    // of this test.
    const std::vector<std::uint8_t> full = ConvertToRgb(decoded->planes);

    // The shorter side follows in proportion and is rounded: at 63 it is 32 x 63 / 64 = 31.5,
    // which gives 32. A bound of 1000 exceeds the longer side and leaves 64 x 32.
    const SizeCase cases[] = {{"16", 16, 8}, {"20", 20, 10}, {"63", 63, 32}, {"64", 64, 32}, {"1000", 64, 32}};
    for (const SizeCase& c : cases) {
        const testing::ProgramResult result = Run({"decode", "--size", c.size, "scene.xqi", "-o", "small.png"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, "wrote small.png (" + std::to_string(c.width) + " x " + std::to_string(c.height) + ")\n");
        const QImage image(QString::fromStdString(In("small.png").string()));
        EXPECT_EQ(image.size(), QSize(c.width, c.height)) << "--size " << c.size;
    }
    // A bound equal to the longer side must leave each pixel as decoded, not pass it through a
    // filter.
    ASSERT_EQ(Run({"decode", "-s", "64", "scene.xqi", "-o", "same.png"}).exitCode, 0);
    ExpectDecodedPixels(In("same.png"), In("scene.xqi"));

    // The short option takes its value without a space here. An eighth of this picture is 8 wide,
    // too small for 16, so the result has to come from the full pixels.
    ASSERT_EQ(Run({"decode", "-s16", "scene.xqi", "-o", "quarter.png"}).exitCode, 0);
    const QImage quarter(QString::fromStdString(In("quarter.png").string()));
    ASSERT_EQ(quarter.size(), QSize(16, 8));
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            int sums[3] = {};
            // Output pixel (x, y) covers columns 4x to 4x + 3 and rows 4y to 4y + 3 of the full
            // picture, whose rows are 64 pixels long.
            for (int j = 4 * y; j < 4 * y + 4; ++j) {
                for (int i = 4 * x; i < 4 * x + 4; ++i) {
                    for (int c = 0; c < 3; ++c) sums[c] += full[3 * (std::size_t(j) * 64 + std::size_t(i)) + c];
                }
            }
            const QRgb pixel = quarter.pixel(x, y);
            // Adding half the divisor rounds to the nearest value, halves upwards: a sum of 1000
            // is 62.5 on average and gives 1008 / 16 = 63.
            EXPECT_EQ(qRed(pixel), (sums[0] + 8) / 16) << x << ", " << y;
            EXPECT_EQ(qGreen(pixel), (sums[1] + 8) / 16) << x << ", " << y;
            EXPECT_EQ(qBlue(pixel), (sums[2] + 8) / 16) << x << ", " << y;
        }
    }
}

// A bound the picture at 1/8 still reaches is met from it, the averages of
// the 8 x 8 blocks, not from the whole picture.
TEST_F(XqiCommands, DecodeSizeOfAnEighthOrLessTakesTheBlocksAverages) {
    // The width of 256 is chosen so that an eighth of it is exactly 32, the largest bound the
    // reduced picture can still meet.
    WriteBytes(In("scene.xqi"), testing::EncodeInMemory(testing::Scene(256, 128), 6));
    ASSERT_EQ(Run({"decode", "-s", "32", "scene.xqi", "-o", "eighth.png"}).exitCode, 0);
    ExpectDecodedPixels(In("eighth.png"), In("scene.xqi"), XqiScale::Eighth);
    // One more than 32 is out of the reduced picture's reach. The height is 128 x 33 / 256 = 16.5,
    // rounded to 17; the pixels are not compared here.
    const testing::ProgramResult larger = Run({"decode", "-s", "33", "scene.xqi", "-o", "larger.png"});
    ASSERT_EQ(larger.exitCode, 0) << larger.err;
    EXPECT_EQ(larger.out, "wrote larger.png (33 x 17)\n");
}

// As a file manager runs the thumbnailer entry: its Exec line split into
// words, then %s, %i and %o filled in.
TEST_F(XqiCommands, TheThumbnailerEntryWritesAThumbnailOfTheAskedSize) {
    // If the entry cannot be opened the loop reads nothing, and the checks on the MIME type and
    // the words then fail.
    std::ifstream entry(RUVELO_THUMBNAILER_ENTRY);
    std::string line;
    std::vector<std::string> words;
    std::string mimeTypes;
    while (std::getline(entry, line)) {
        if (line.starts_with("Exec=")) {
            // The split is on white space alone and knows nothing of quoting, so an Exec line with
            // a quoted argument would need more than this.
            std::istringstream exec(line.substr(5));
            for (std::string word; exec >> word;) words.push_back(word);
        }
        if (line.starts_with("MimeType=")) mimeTypes = line.substr(9);
    }
    EXPECT_EQ(mimeTypes, "image/x-xqi;");
    ASSERT_FALSE(words.empty());
    // Run supplies the program's path itself, so the first word is checked here and then left out
    // of the arguments.
    ASSERT_EQ(words.front(), "ruvelo-cli");

    // The space in the name shows that fields are filled in after the line is split: the path must
    // reach the command as one argument.
    WriteBytes(In("a scene.xqi"), testing::EncodeInMemory(testing::Scene(64, 32), 6));
    const std::map<std::string, std::string> fields = {
        {"%s", "32"}, {"%i", In("a scene.xqi").string()}, {"%o", In("thumbnail.png").string()}};
    std::vector<std::string> arguments;
    for (auto word = words.begin() + 1; word != words.end(); ++word) {
        // A word is replaced when the whole of it is a field; one such as --size=%s would be
        // passed on as it stands.
        const auto field = fields.find(*word);
        arguments.push_back(field != fields.end() ? field->second : *word);
    }
    const testing::ProgramResult result = Run(arguments);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "") << "a thumbnailer's output is its file";
    // The 64 x 32 scene bounded by 32 on its longer side becomes 32 x 16.
    EXPECT_EQ(QImage(QString::fromStdString(In("thumbnail.png").string())).size(), QSize(32, 16));
}

// Many files at once, into a folder made for them: a bad one is reported
// and the others are still decoded.
TEST_F(XqiCommands, DecodeTakesManyFilesIntoAFolder) {
    // Neither pictures nor pictures/new exists beforehand, so both levels have to be made. The bad
    // file stands in the middle to show that the one after it is still decoded.
    const testing::ProgramResult result =
        Run({"decode", "-d", "pictures/new", "--format", "bmp", "cmyk-16x16.xqi", "bad-code.xqi", "palette-16x16.xqi"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out,
              "wrote pictures/new/cmyk-16x16.bmp (16 x 16)\nwrote pictures/new/palette-16x16.bmp (16 x 16)\n");
    EXPECT_EQ(result.err, "ruvelo-cli: bad-code.xqi: Invalid run/level code at byte 40\n");
    ExpectDecodedPixels(In("pictures/new/cmyk-16x16.bmp"), In("cmyk-16x16.xqi"));
    ExpectDecodedPixels(In("pictures/new/palette-16x16.bmp"), In("palette-16x16.xqi"));
    EXPECT_FALSE(fs::exists(In("pictures/new/bad-code.bmp")));

    // Without a folder, several inputs each get a PNG beside them under their own name.
    const testing::ProgramResult beside = Run({"decode", "cmyk-16x16.xqi", "palette-16x16.xqi"});
    EXPECT_EQ(beside.exitCode, 0) << beside.err;
    ExpectDecodedPixels(In("cmyk-16x16.png"), In("cmyk-16x16.xqi"));
    ExpectDecodedPixels(In("palette-16x16.png"), In("palette-16x16.xqi"));
}

TEST_F(XqiCommands, DecodeFailuresLeaveTheEarlierPicture) {
    // Three bytes that are no picture stand in for earlier output, so any rewriting, even by a
    // valid picture, would show.
    WriteBytes(In("bad-code.png"), {1, 2, 3});
    const testing::ProgramResult bad = Run({"decode", "bad-code.xqi"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.err, "ruvelo-cli: bad-code.xqi: Invalid run/level code at byte 40\n");
    EXPECT_EQ(ReadBytes(In("bad-code.png")), (std::vector<std::uint8_t>{1, 2, 3}));

    // A full disk: the PNG of 16 x 16 pixels is larger than 100 bytes.
    WriteBytes(In("out.png"), {4, 5, 6});
    // The limit makes the write itself fail after the decoding has succeeded, which is a different
    // path from the bad stream above.
    const testing::ProgramResult full = Run({"decode", "-o", "out.png", "cmyk-16x16.xqi"}, 100);
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_EQ(full.err, "ruvelo-cli: out.png: Failed to write file (File too large)\n");
    EXPECT_EQ(ReadBytes(In("out.png")), (std::vector<std::uint8_t>{4, 5, 6}));
    // The expected names are the four fixtures and the two pictures planted above, so any leftover
    // from either failed run makes the lists differ.
    EXPECT_EQ(folder_.Entries(), (std::vector<std::string>{"bad-code.png", "bad-code.xqi", "cmyk-16x16.xqi", "out.png",
                                                           "palette-16x16.xqi", "truncated.xqi"}))
        << "no temporary file remains";
}

TEST_F(XqiCommands, ConvertStatsReportsSizeAndQuality) {
    // Mid-grey at full brightness codes exactly: every plane decodes unchanged.
    QImage grey(16, 16, QImage::Format_RGB32);
    grey.fill(qRgb(128, 128, 128));
    ASSERT_TRUE(grey.save(QString::fromStdString(In("grey.bmp").string()), "BMP"));
    const testing::ProgramResult exact = Run({"convert", "--stats", "-b", "10", "grey.bmp"});
    EXPECT_EQ(exact.exitCode, 0) << exact.err;
    // The rate is 21 x 8 / 256 = 0.65625, printed as 0.656. With no difference between the picture
    // and its decode the error is zero, and the ratio becomes infinite.
    EXPECT_EQ(exact.out,
              "wrote grey.xqi (16 x 16, 21 bytes)\n"
              "  21 bytes, 0.656 bits per pixel, PSNR Y inf Cb inf Cr inf all inf dB\n");

    // A ramp loses a little: each figure is finite and plausible for q=6.
    QImage ramp(32, 32, QImage::Format_RGB32);
    for (int y = 0; y < 32; ++y) {
        // All three channels stay within a byte across the ramp: red and green reach 8 x 31 = 248,
        // and blue falls from 255 to 255 - 4 x 62 = 7.
        for (int x = 0; x < 32; ++x) ramp.setPixel(x, y, qRgb(8 * x, 8 * y, 255 - 4 * (x + y)));
    }
    ASSERT_TRUE(ramp.save(QString::fromStdString(In("ramp.png").string()), "PNG"));
    const testing::ProgramResult lossy = Run({"convert", "--stats", "ramp.png"});
    EXPECT_EQ(lossy.exitCode, 0) << lossy.err;
    const std::size_t psnr = lossy.out.find("PSNR Y ");
    ASSERT_NE(psnr, std::string::npos) << lossy.out;
    double y = 0, cb = 0, cr = 0, all = 0;
    // Scanning starts at the label found above, and the count of 4 shows that each figure was
    // read. The word "inf" would be read as a number too, so it is the upper bound below that
    // rules it out.
    ASSERT_EQ(std::sscanf(lossy.out.c_str() + psnr, "PSNR Y %lf Cb %lf Cr %lf all %lf dB", &y, &cb, &cr, &all), 4)
        << lossy.out;
    for (const double figure : {y, cb, cr, all}) {
        EXPECT_GT(figure, 30.0) << lossy.out;
        EXPECT_LT(figure, 70.0) << lossy.out;
    }
    // A weighted mean of the planes' squared errors lies between the smallest and the largest of
    // them whatever the weights, so these bounds do not depend on how the planes are weighted.
    EXPECT_GE(all, std::min({y, cb, cr})) << "the combined figure lies between the planes'";
    EXPECT_LE(all, std::max({y, cb, cr}));
}

}  // namespace
}  // namespace ruvelo
