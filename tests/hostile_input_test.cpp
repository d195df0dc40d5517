// Hostile input through ruvelo-cli convert: every bad file refused by name with its reason, nothing
// written for it, the good ones converted beside it, and memory bounded whatever the headers claim.
// The corpus itself is what tools/make_hostile_pictures writes, byte for byte.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "decoder/xqi_decoder.h"
#include "tests/run_program.h"
#include "tests/temporary_folder.h"

namespace ruvelo {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;
using testing::ReadBytes;
using testing::TemporaryFolder;

const fs::path kCorpus = fs::path(RUVELO_TEST_DATA) / "hostile";
const fs::path kCli = fs::path(RUVELO_BIN_DIR) / "ruvelo-cli";
const fs::path kGenerator = fs::path(RUVELO_BIN_DIR) / "make_hostile_pictures";

constexpr const char* kCutShort = "File is cut short: it ends before the picture data does";
constexpr const char* kNotAPicture = "Not a GIF, BMP, JPEG, PNG or XQI file";

// What each file of the corpus (made by tools/make_hostile_pictures) is refused for.
const std::map<std::string, std::string> kReasons = {
    {"empty-bmp.bmp", "File is empty"},
    {"empty-gif.gif", "File is empty"},
    {"empty-jpg.jpg", "File is empty"},
    {"empty-jpeg.jpeg", "File is empty"},
    {"empty-png.png", "File is empty"},
    {"empty-xqi.xqi", "File is empty"},
    {"random-bytes-bmp.bmp", kNotAPicture},
    {"random-bytes-gif.gif", kNotAPicture},
    {"random-bytes-jpg.jpg", kNotAPicture},
    {"random-bytes-jpeg.jpeg", kNotAPicture},
    {"random-bytes-png.png", kNotAPicture},
    {"random-bytes-xqi.xqi", kNotAPicture},
    {"text-bmp.bmp", kNotAPicture},
    {"text-gif.gif", kNotAPicture},
    {"text-jpg.jpg", kNotAPicture},
    {"text-png.png", kNotAPicture},
    {"bmp-8-bit-cut-in-header.bmp", kCutShort},
    {"bmp-8-bit-cut-in-palette.bmp", kCutShort},
    {"bmp-8-bit-cut-in-pixel-data.bmp", kCutShort},
    {"bmp-24-bit-cut-in-pixel-data.bmp", kCutShort},
    {"gif-cut-in-header.gif", kCutShort},
    {"gif-cut-in-palette.gif", kCutShort},
    {"gif-cut-in-pixel-data.gif", kCutShort},
    {"jpeg-cut-in-header.jpg", kCutShort},
    {"jpeg-cut-in-tables.jpg", kCutShort},
    {"jpeg-cut-in-pixel-data.jpg", kCutShort},
    {"png-cut-in-header.png", kCutShort},
    {"png-cut-in-palette.png", kCutShort},
    {"png-cut-in-pixel-data.png", kCutShort},
    {"bmp-claims-100000x100000.bmp", "Picture is 100000 x 100000 pixels; XQI holds at most 65520 x 2800"},
    {"bmp-height-int32-min.bmp", "Picture is 16 x 2147483648 pixels; XQI holds at most 65520 x 2800"},
    {"bmp-pixel-offset-past-end.bmp", kCutShort},
    {"bmp-65521x16-wider-than-xqi.bmp", "Picture is 65521 x 16 pixels; XQI holds at most 65520 x 2800. Without --no-fit it is scaled down to 65520 x 16"},
    {"bmp-16x2801-taller-than-xqi.bmp", "Picture is 16 x 2801 pixels; XQI holds at most 65520 x 2800. Without --no-fit it is scaled down to 16 x 2800"},
    {"gif-screen-65535x65535.gif", "Picture is 65535 x 65535 pixels; XQI holds at most 65520 x 2800"},
    {"gif-screen-65535x2800-image-16x16.gif", "Picture is 65535 x 2800 pixels; XQI holds at most 65520 x 2800. Without --no-fit it is scaled down to 65520 x 2799"},
    {"jpeg-sof-65535x65535.jpg", "Picture is 65535 x 65535 pixels; XQI holds at most 65520 x 2800"},
    {"png-ihdr-100000x100000.png", "Picture is 100000 x 100000 pixels; XQI holds at most 65520 x 2800"},
    {"png-text-chunk-claims-2-gib.png", kCutShort},
    {"xqi-claims-65520x2800-without-slices.xqi",
     "File is cut short: the stream ends at byte 12; a 65520 x 2800 picture needs at least 2687360 bytes"},
};

// The whole batch, hostile files and all, stays far below what honouring
// any of their headers would take: decoding the GIF with the 65535 x 2800
// screen took 733 MB, the XQI file's planes would take 275 MB, and the
// corpus claims up to 100000 x 100000. Measured: 21 MB, 95 MB with
// AddressSanitizer (up to 104 MB with 15 jobs at once).
constexpr long kPeakRssBoundKiB = 256 * 1024;

std::set<std::string> Lines(const std::string& text) {
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.insert(line);
    return lines;
}

class HostileInput : public ::testing::Test {
protected:
    fs::path In(const std::string& name) const { return folder_.Path() / name; }
    fs::path Out(const std::string& name) const { return out_.Path() / name; }

    // A picture with no symmetry, so a converted file is told from a blank one.
    void SavePicture(const fs::path& path, int width, int height, const char* format) {
        QImage image(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x * 6, y * 9, (x * y) % 256));
        }
        ASSERT_TRUE(image.save(QString::fromStdString(path.string()), format)) << path;
    }

    ProgramResult Convert(const std::vector<std::string>& arguments) {
        // --no-fit: each picture beyond the format is refused by its header, before any pixel.
        std::vector<std::string> all{"convert", "--no-fit", "-d", out_.Path().string()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return testing::RunProgram(kCli, all, folder_.Path());
    }

    // The same as the nobody user, who may not read what root keeps to itself.
    ProgramResult ConvertAsNobody(const std::vector<std::string>& arguments) {
        std::vector<std::string> all{"--reuid=65534", "--regid=65534", "--clear-groups", kCli.string(),
                                     "convert",       "--no-fit",      "-d",
                                     out_.Path().string()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        // The folder must let the user in to reach the picture.
        fs::permissions(folder_.Path(), fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
        return testing::RunProgram("/usr/bin/setpriv", all, folder_.Path());
    }

    // A complete XQI file of this size, as the decoder reads it.
    static void ExpectValidXqi(const fs::path& path, int width, int height) {
        const std::vector<std::uint8_t> bytes = ReadBytes(path);
        const Result<DecodedXqi> decoded = DecodeXqi(bytes);
        ASSERT_TRUE(decoded.Ok()) << path << ": " << decoded.Error();
        EXPECT_EQ(decoded->planes.width, width) << path;
        EXPECT_EQ(decoded->planes.height, height) << path;
    }

    TemporaryFolder folder_;  // the pictures, and where the program runs
    TemporaryFolder out_;     // where it writes
};

TEST_F(HostileInput, EveryCorpusFileIsRefusedByNameAndTheGoodOnesConvert) {
    std::vector<std::string> arguments;
    std::set<std::string> expectedErrors;
    for (const auto& entry : fs::directory_iterator(kCorpus)) {
        const std::string name = entry.path().filename();
        const auto reason = kReasons.find(name);
        ASSERT_NE(reason, kReasons.end()) << "no reason listed for " << name;
        arguments.push_back(entry.path().string());
        expectedErrors.insert("ruvelo-cli: " + entry.path().string() + ": " + reason->second);
    }
    for (const auto& [name, reason] : kReasons) EXPECT_TRUE(fs::exists(kCorpus / name)) << name << " is missing";
    // A plain BMP read in place and a PNG decoded by Qt, among them.
    SavePicture(In("good-bmp.bmp"), 48, 32, "BMP");
    SavePicture(In("good-png.png"), 33, 17, "PNG");
    arguments.insert(arguments.begin() + std::ptrdiff_t(arguments.size() / 2), "good-bmp.bmp");
    arguments.push_back("good-png.png");

    const ProgramResult result = Convert(arguments);
    EXPECT_EQ(result.exitCode, 1);
    // One line for each hostile file, naming it with its reason, and nothing
    // else: no decoder chatter, no second complaint.
    EXPECT_EQ(Lines(result.err), expectedErrors);
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), std::ptrdiff_t(expectedErrors.size()));
    // Nothing for them in the output folder, not even a temporary file.
    ASSERT_EQ(out_.Entries(), (std::vector<std::string>{"good-bmp.xqi", "good-png.xqi"}));
    std::set<std::string> wrote;
    for (const char* name : {"good-bmp.xqi", "good-png.xqi"}) {
        ExpectValidXqi(Out(name), 48, 32);
        wrote.insert("wrote " + Out(name).string() + " (48 x 32, " + std::to_string(fs::file_size(Out(name))) +
                     " bytes)");
    }
    EXPECT_EQ(Lines(result.out), wrote);
    EXPECT_LT(result.peakRssKiB, kPeakRssBoundKiB);
    EXPECT_GT(result.peakRssKiB, 0) << "measured";
}

// The corpus is generated, not drawn by hand: a change to the writers the
// generator shares with other tools must not move a byte of it unseen.
TEST_F(HostileInput, TheGeneratorWritesTheCorpusByteForByte) {
    const ProgramResult result = testing::RunProgram(kGenerator, {out_.Path().string()}, folder_.Path());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ASSERT_EQ(out_.Entries(), TemporaryFolder::EntriesOf(kCorpus));
    for (const std::string& name : out_.Entries()) {
        EXPECT_TRUE(ReadBytes(Out(name)) == ReadBytes(kCorpus / name)) << name << " differs from the corpus";
    }
}

struct UnreadableCase {
    const char* name;
    const char* path;
    void (*make)(const fs::path& path);
    bool asNobody;
    const char* reason;
};

void MakeFolder(const fs::path& path) { fs::create_directory(path); }

// A whole picture, but only root may read it.
void MakeLockedPicture(const fs::path& path) {
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(qRgb(10, 20, 30));
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "BMP"));
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::replace);
}

// Refused before any decoder sees them, with the system's reason. The locked
// file is read as nobody (we run as root, who may read anything), so a run
// that did not drop root would convert it and fail the row.
TEST_F(HostileInput, PathsThatCannotBeReadAreRefusedWithTheSystemsReason) {
    const std::vector<UnreadableCase> cases = {
        {"a folder", "folder.bmp", MakeFolder, false, "Is a directory"},
        {"a folder, as nobody", "folder.bmp", MakeFolder, true, "Is a directory"},
        {"no read permission", "locked.bmp", MakeLockedPicture, true, "Permission denied"},
    };
    for (const UnreadableCase& c : cases) {
        if (!fs::exists(In(c.path))) c.make(In(c.path));
        const ProgramResult result = c.asNobody ? ConvertAsNobody({c.path}) : Convert({c.path});
        EXPECT_EQ(result.exitCode, 1) << c.name;
        EXPECT_EQ(result.err, std::string("ruvelo-cli: ") + c.path + ": " + c.reason + "\n") << c.name;
        EXPECT_EQ(result.out, "") << c.name;
        EXPECT_TRUE(out_.Entries().empty()) << c.name;
    }
}

struct OddPathCase {
    const char* name;
    const char* file;
    std::vector<std::string> arguments;  // after the options
    const char* output;                  // its name in the output folder
};

// Names a shell or an option parser could trip over convert like any other.
TEST_F(HostileInput, PicturesAtOddPathsConvertAndAreNamed) {
    const std::vector<OddPathCase> cases = {
        {"spaces", "holiday at the sea.bmp", {"holiday at the sea.bmp"}, "holiday at the sea.xqi"},
        {"single quotes", "it's 'quoted'.bmp", {"it's 'quoted'.bmp"}, "it's 'quoted'.xqi"},
        {"double quotes", "say \"cheese\".bmp", {"say \"cheese\".bmp"}, "say \"cheese\".xqi"},
        {"leading dash after --", "-dash.bmp", {"--", "-dash.bmp"}, "-dash.xqi"},
        {"leading dash as ./", "-dot-dash.bmp", {"./-dot-dash.bmp"}, "-dot-dash.xqi"},
        {"non-ASCII", "\u00e9t\u00e9 \u65e5\u672c \u0444\u043e\u0442\u043e.png",
         {"\u00e9t\u00e9 \u65e5\u672c \u0444\u043e\u0442\u043e.png"},
         "\u00e9t\u00e9 \u65e5\u672c \u0444\u043e\u0442\u043e.xqi"},
    };
    for (const OddPathCase& c : cases) {
        const bool png = std::string_view(c.file).ends_with(".png");
        SavePicture(In(c.file), 40, 24, png ? "PNG" : "BMP");
        const ProgramResult result = Convert(c.arguments);
        EXPECT_EQ(result.exitCode, 0) << c.name << ": " << result.err;
        EXPECT_EQ(result.err, "") << c.name;
        const fs::path output = Out(c.output);
        ASSERT_TRUE(fs::exists(output)) << c.name;
        EXPECT_EQ(result.out, "wrote " + output.string() + " (48 x 32, " + std::to_string(fs::file_size(output)) +
                                  " bytes)\n")
            << c.name;
        ExpectValidXqi(output, 48, 32);
    }
}

}  // namespace
}  // namespace ruvelo
