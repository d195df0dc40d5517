// ruvelo-cli convert --max-bytes and the note on odd quantisers, run as the user runs them.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdint>
#include <map>
#include <optional>
#include <regex>

#include "cli/convert_options.h"
#include "tests/run_program.h"
#include "tests/temporary_folder.h"
#include "tests/test_names.h"

namespace ruvelo {
namespace {

namespace fs = std::filesystem;
using cli::ParseConvertOptions;
using cli::ParsedConvert;
using testing::ReadBytes;
using testing::TemporaryFolder;
using testing::WriteBytes;

// --- Option parsing ----------------------------------------------------------

TEST(ByteBudgetOptions, KAndMArePowersOf1024) {
    EXPECT_EQ(ParseConvertOptions({"a.jpg"}, 1).options.maxBytes, std::nullopt);
    // Both cases of k are taken, and 10k is 10 * 1024 = 10240. 1024M is 1073741824, the top of the
    // range, so the upper limit itself is accepted.
    const std::pair<const char*, std::uint64_t> cases[] = {
        {"1", 1}, {"500", 500}, {"10k", 10240}, {"10K", 10240}, {"2M", 2097152}, {"1024M", 1073741824},
    };
    for (const auto& [text, bytes] : cases) {
        const ParsedConvert parsed = ParseConvertOptions({"--max-bytes", text, "a.jpg"}, 1);
        // Stops here on a refused value, since reading maxBytes would then say nothing useful; the
        // parser's own error is printed instead.
        ASSERT_EQ(parsed.outcome, ParsedConvert::Outcome::Run) << text << ": " << parsed.error;
        EXPECT_EQ(parsed.options.maxBytes, bytes) << text;
    }
}

TEST(ByteBudgetOptions, UsageErrorsSayWhatIsWrong) {
    const std::string range = "--max-bytes must be a number of bytes from 1 to 1024M, with k for KiB or M for MiB";
    // The edges of the range and of the syntax: 1025M is one step past the limit, and
    // 18446744073709551616 is 2^64, one more than 64 bits can hold. A lower-case m is refused
    // although k may be either case. An empty value gets a message of its own, and the clash with
    // --quantiser is found in either order, also with the value joined on as in -q6.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--max-bytes", "0", "a.jpg"}, range + " (got '0')"},
        {{"--max-bytes", "1025M", "a.jpg"}, range + " (got '1025M')"},
        {{"--max-bytes", "18446744073709551616", "a.jpg"}, range + " (got '18446744073709551616')"},
        {{"--max-bytes", "-5", "a.jpg"}, range + " (got '-5')"},
        {{"--max-bytes", "+5", "a.jpg"}, range + " (got '+5')"},
        {{"--max-bytes=1.5M", "a.jpg"}, range + " (got '1.5M')"},
        {{"--max-bytes", "5m", "a.jpg"}, range + " (got '5m')"},
        {{"--max-bytes", "5kB", "a.jpg"}, range + " (got '5kB')"},
        {{"--max-bytes", "5KiB", "a.jpg"}, range + " (got '5KiB')"},
        {{"--max-bytes", "5 k", "a.jpg"}, range + " (got '5 k')"},
        {{"--max-bytes", "k", "a.jpg"}, range + " (got 'k')"},
        {{"--max-bytes=", "a.jpg"}, "Option '--max-bytes' needs a value"},
        {{"-q", "4", "--max-bytes", "10k", "a.jpg"}, "--quantiser and --max-bytes cannot be used together"},
        {{"--max-bytes", "10k", "-q6", "a.jpg"}, "--quantiser and --max-bytes cannot be used together"},
    };
    for (const auto& [arguments, error] : cases) {
        const ParsedConvert parsed = ParseConvertOptions(arguments, 1);
        EXPECT_EQ(parsed.outcome, ParsedConvert::Outcome::UsageError) << error;
        // The whole message is compared, so a change of wording in the parser has to be made here
        // too.
        EXPECT_EQ(parsed.error, error);
    }
}

// --- The program ------------------------------------------------------------

class ByteBudget : public ::testing::Test {
protected:
    // Runs the convert command in the test's folder, so plain names in the arguments are the files
    // that In() finds.
    testing::ProgramResult Run(const std::vector<std::string>& arguments) {
        std::vector<std::string> all{"convert"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return testing::RunProgram(fs::path(RUVELO_BIN_DIR) / "ruvelo-cli", all, folder_.Path());
    }

    // A JPEG with what makes a photo's sizes: smooth shading, edges and fine
    // grain, so every even quantiser gives a different size.
    void MakePhoto(const std::string& name) {
        QImage image(320, 240, QImage::Format_RGB32);
        // A fixed seed gives the same pixels on each run, so the sizes compared within a test come
        // from one and the same picture.
        std::uint32_t state = 7;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // Unsigned arithmetic wraps modulo 2^32, which the generator relies on.
                state = state * 1664525u + 1013904223u;
                // The top five bits give 0 to 31, so the grain runs from -16 to 15.
                const int grain = int(state >> 27) - 16;
                // A disc of radius 60 around (200, 90) with a hard edge: x = 259 on row 90 is
                // inside (59 * 59 = 3481), x = 260 is not (3600).
                const bool inside = (x - 200) * (x - 200) + (y - 90) * (y - 90) < 60 * 60;
                // The clamp matters at the dark end: at x = 0 the shade is 0 and a grain of -16
                // would go below zero, which qRgb would cut to its low eight bits, making 240.
                const int r = std::clamp((inside ? 230 : x * 200 / 320) + grain, 0, 255);
                const int g = std::clamp((inside ? 200 : 60 + y * 150 / 240) + grain, 0, 255);
                // Squares of 24 pixels do not line up with macroblocks of 16, so the edge at 24
                // falls in the middle of one while that at 48 lies between two.
                const int b = std::clamp(((x / 24 + y / 24) % 2 ? 40 : 160) + grain, 0, 255);
                image.setPixel(x, y, qRgb(r, g, b));
            }
        }
        // ASSERT macros return from the function they stand in, which is why this helper returns
        // void.
        ASSERT_TRUE(image.save(QString::fromStdString(In(name).string()), "JPEG", 90));
    }

    fs::path In(const std::string& name) const { return folder_.Path() / name; }

    // The stream a plain -q conversion writes, kept by quantiser.
    const std::vector<std::uint8_t>& Plain(int quantiser) {
        // Runs the program on the first request for a quantiser and answers later ones from the
        // map. The reference returned stays valid as more streams are added, because std::map does
        // not move its elements. photo.jpg must exist before the first call.
        auto found = plain_.find(quantiser);
        if (found != plain_.end()) return found->second;
        const std::string output = "q" + std::to_string(quantiser) + ".xqi";
        // An output name of its own keeps this run away from photo.xqi, which the tests check.
        // EXPECT is used because ASSERT cannot stand in a function that returns a value.
        EXPECT_EQ(Run({"-q", std::to_string(quantiser), "-o", output, "photo.jpg"}).exitCode, 0);
        std::vector<std::uint8_t> stream = ReadBytes(In(output));
        // Removed so that the folder listings compared later hold just the pictures and the output
        // of the run under test.
        fs::remove(In(output));
        return plain_.emplace(quantiser, std::move(stream)).first->second;
    }

    TemporaryFolder folder_;
    // GoogleTest builds a new fixture for each test, so streams are shared within one test and not
    // between tests.
    std::map<int, std::vector<std::uint8_t>> plain_;
};

struct BudgetCase {
    const char* name;
    const char* maxBytes;  // empty: the size at `sizeAt`, plus `over`
    // Not used when maxBytes has text, as in the case with 1M.
    int sizeAt;
    int over;
    int expected;  // the quantiser chosen
    // Null leaves --threads off the command line.
    const char* threads = nullptr;
};

void PrintTo(const BudgetCase& c, std::ostream* out) { *out << c.name; }

class BudgetChoice : public ByteBudget, public ::testing::WithParamInterface<BudgetCase> {};

// The file written fits, the next finer even quantiser would not, and the
// bytes are those of a plain conversion at the quantiser chosen.
TEST_P(BudgetChoice, WritesTheFinestEvenQuantiserThatFits) {
    const BudgetCase& c = GetParam();
    MakePhoto("photo.jpg");
    // The cases mean something only if the sizes fall strictly. One byte less than the size at 30
    // leads to 32 because 32 is smaller; with equal sizes the expected quantiser would be wrong.
    // The loop also fills the cache, so the plain runs are over before the run under test.
    for (int quantiser = 4; quantiser <= 62; quantiser += 2) {
        ASSERT_GT(Plain(quantiser - 2).size(), Plain(quantiser).size()) << "the photo's sizes fall at " << quantiser;
    }
    // A measured budget follows the encoder: if the stream at 30 took 5000 bytes, an `over` of -1
    // would give "4999". The size is made signed before the negative offset is added.
    const std::string maxBytes =
        *c.maxBytes ? c.maxBytes : std::to_string(std::int64_t(Plain(c.sizeAt).size()) + c.over);
    std::vector<std::string> arguments = {"--max-bytes", maxBytes, "photo.jpg"};
    if (c.threads != nullptr) arguments.insert(arguments.begin(), {"--threads", c.threads});

    const testing::ProgramResult result = Run(arguments);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::vector<std::uint8_t> written = ReadBytes(In("photo.xqi"));
    EXPECT_EQ(result.out, "wrote photo.xqi (320 x 240, " + std::to_string(written.size()) + " bytes, quantiser " +
                              std::to_string(c.expected) + ")\n");
    EXPECT_TRUE(written == Plain(c.expected)) << "the stream kept is the one a plain conversion writes";
    // The program's own parser turns text such as 1M into 1048576, so both kinds of case are
    // compared as numbers.
    const std::uint64_t budget = cli::ParseConvertOptions({"--max-bytes", maxBytes, "x"}, 1).options.maxBytes.value();
    EXPECT_LE(written.size(), budget);
    // Quantiser 2 is the finest, so there is no finer stream to compare with.
    if (c.expected > 2) {
        EXPECT_GT(Plain(c.expected - 2).size(), budget) << "a finer quantiser would fit";
    }
    EXPECT_EQ(folder_.Entries(), (std::vector<std::string>{"photo.jpg", "photo.xqi"})) << "no temporary file";
}

// The pair at 4 fixes the limit as inclusive: a budget equal to the size keeps 4, and one byte
// less moves to 6. The cases at 62 and at 1M cover the two ends of the search, and two cases set
// the thread count.
INSTANTIATE_TEST_SUITE_P(
    Budgets, BudgetChoice,
    ::testing::Values(BudgetCase{"ExactlyTheSizeAt4", "", 4, 0, 4}, BudgetCase{"OneByteShortOfTheSizeAt4", "", 4, -1, 6},
                      BudgetCase{"OneByteOverTheSizeAt20", "", 20, 1, 20},
                      BudgetCase{"ExactlyTheSizeAt62", "", 62, 0, 62},
                      BudgetCase{"OneByteShortOfTheSizeAt30OnOneThread", "", 30, -1, 32, "1"},
                      BudgetCase{"ExactlyTheSizeAt12OnFiveThreads", "", 12, 0, 12, "5"},
                      BudgetCase{"AMegabyteTakes2", "1M", 0, 0, 2}),
    testing::NamedBy(&BudgetCase::name));

TEST_F(ByteBudget, StatsNameTheQuantiserChosen) {
    MakePhoto("photo.jpg");
    // With the budget equal to the size at 10, the bytes written equal the budget, so one string
    // serves for both places in the output.
    const std::string budget = std::to_string(Plain(10).size());
    const testing::ProgramResult result = Run({"--stats", "--max-bytes", budget, "photo.jpg"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // regex_match has to cover the whole output, so an extra line would fail. The number of
    // encodes, the bits per pixel and the PSNR are left open.
    EXPECT_TRUE(std::regex_match(result.out, std::regex("wrote photo.xqi \\(320 x 240, " + budget +
                                                        " bytes, quantiser 10\\)\n  quantiser 10, chosen in \\d+ "
                                                        "encodes, " +
                                                        budget + " bytes, [0-9.]+ bits per pixel, PSNR .* dB\n")))
        << result.out;
}

// Nothing fits: the picture fails with the size it would need, its earlier
// output stays as it was, and the other pictures are still converted.
TEST_F(ByteBudget, APictureThatDoesNotFitFailsAndWritesNothing) {
    MakePhoto("photo.jpg");
    QImage grey(16, 16, QImage::Format_RGB32);
    grey.fill(qRgb(128, 128, 128));
    ASSERT_TRUE(grey.save(QString::fromStdString(In("grey.bmp").string()), "BMP"));
    // Stands in for the result of an earlier conversion; the failing run must leave these three
    // bytes untouched.
    const std::vector<std::uint8_t> earlier = {'o', 'l', 'd'};
    WriteBytes(In("photo.xqi"), earlier);
    const std::string coarsest = std::to_string(Plain(62).size());

    // The message gives the budget in bytes, so 1k comes back as 1024.
    for (const auto& [maxBytes, shown] : {std::pair{"1k", "1024"}, std::pair{"100", "100"}}) {
        const testing::ProgramResult result = Run({"--max-bytes", maxBytes, "photo.jpg", "grey.bmp"});
        EXPECT_EQ(result.exitCode, 1) << maxBytes;
        const std::string lead = "ruvelo-cli: photo.jpg: Does not fit in " + std::string(shown) +
                                 " bytes even at quantiser 62 (" + coarsest +
                                 " bytes); a smaller picture may, such as ";
        // Must hold before the rest of the message is cut out below, since substr throws when its
        // start lies past the end.
        ASSERT_TRUE(result.err.starts_with(lead)) << result.err;
        // The flat grey picture needs 22 bytes, within both budgets, so it is converted at the
        // finest quantiser even though the picture before it failed.
        EXPECT_EQ(result.out, "wrote grey.xqi (16 x 16, 22 bytes, quantiser 2)\n");
        EXPECT_EQ(ReadBytes(In("photo.xqi")), earlier) << maxBytes;
        EXPECT_EQ(folder_.Entries(), (std::vector<std::string>{"grey.bmp", "grey.xqi", "photo.jpg", "photo.xqi"}));
        // The box it names does fit.
        const std::string box = result.err.substr(lead.size(), result.err.size() - lead.size() - 1);
        // What follows the lead, less the final newline, goes back in as a single argument, so the
        // message has to end in an option the program accepts as it stands.
        const testing::ProgramResult fitted = Run({"--max-bytes", maxBytes, box, "-o", "small.xqi", "photo.jpg"});
        EXPECT_EQ(fitted.exitCode, 0) << box << ": " << fitted.err;
        // Cleared so that the folder listing also holds on the second round.
        fs::remove(In("small.xqi"));
    }
    // One macroblock has no smaller size to offer.
    const testing::ProgramResult tiny = Run({"--max-bytes", "10", "grey.bmp"});
    EXPECT_EQ(tiny.exitCode, 1);
    // The full text is compared, which shows that the advice about a smaller picture is left out
    // here.
    EXPECT_EQ(tiny.err, "ruvelo-cli: grey.bmp: Does not fit in 10 bytes even at quantiser 62 (22 bytes)\n");
}

struct NoteCase {
    const char* name;
    std::vector<std::string> arguments;
    // All that the run may print to stderr; empty where no note is due.
    const char* err;
};

void PrintTo(const NoteCase& c, std::ostream* out) { *out << c.name; }

class OddQuantiserNote : public ByteBudget, public ::testing::WithParamInterface<NoteCase> {};

// One note a run however many pictures, and the pictures still converted.
TEST_P(OddQuantiserNote, IsPrintedOnceUnlessQuiet) {
    const NoteCase& c = GetParam();
    MakePhoto("photo.jpg");
    // With a second picture, a note printed per picture would appear twice and fail the comparison
    // of stderr.
    ASSERT_TRUE(fs::copy_file(In("photo.jpg"), In("again.jpg")));
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"-d", "out", "photo.jpg", "again.jpg"});
    fs::create_directory(In("out"));
    const testing::ProgramResult result = Run(arguments);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(testing::TemporaryFolder::EntriesOf(In("out")), (std::vector<std::string>{"again.xqi", "photo.xqi"}));
}

// For an odd quantiser q the note names q - 1 as the one decoded and q + 1 as the better choice.
// Nineteen and twenty-one stand on either side of the change in wording, from more detail to about
// the same. An even quantiser gives no note, and --quiet silences it.
INSTANTIATE_TEST_SUITE_P(
    Quantisers, OddQuantiserNote,
    ::testing::Values(
        NoteCase{"Three", {"-q", "3"},
                 "ruvelo-cli: note: quantiser 3 is decoded as 2; 4 gives a smaller file with more detail\n"},
        NoteCase{"Nineteen", {"-q", "19"},
                 "ruvelo-cli: note: quantiser 19 is decoded as 18; 20 gives a smaller file with more detail\n"},
        NoteCase{"TwentyOne", {"-q", "21"},
                 "ruvelo-cli: note: quantiser 21 is decoded as 20; 22 gives a smaller file with about the same "
                 "detail\n"},
        NoteCase{"SixtyOne", {"-q", "61"},
                 "ruvelo-cli: note: quantiser 61 is decoded as 60; 62 gives a smaller file with about the same "
                 "detail\n"},
        NoteCase{"Even", {"-q", "4"}, ""}, NoteCase{"ThreeQuiet", {"-q", "3", "--quiet"}, ""}),
    testing::NamedBy(&NoteCase::name));

}  // namespace
}  // namespace ruvelo
