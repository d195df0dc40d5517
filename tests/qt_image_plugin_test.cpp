// The Qt image format plugin as Qt programs use it: found by QImageReader on the library path.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include "decoder/xqi_decoder.h"
#include "tests/encode_in_memory.h"
#include "tests/run_program.h"
#include "tests/temporary_folder.h"

namespace ruvelo {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::TemporaryFolder;
using testing::WriteBytes;

class QtImagePlugin : public ::testing::Test {
protected:
    static void SetUpTestSuite() { QCoreApplication::addLibraryPath(RUVELO_QT_PLUGIN_FOLDER); }

    void SetUp() override { previous_ = qInstallMessageHandler(Collect); }
    void TearDown() override {
        qInstallMessageHandler(previous_);
        warnings_.clear();
    }

    static void Collect(QtMsgType, const QMessageLogContext&, const QString& message) {
        warnings_ += message.toStdString() + "\n";
    }

    QString Path(const char* name) const { return QString::fromStdString((folder_.Path() / name).string()); }

    static inline std::string warnings_;
    QtMessageHandler previous_ = nullptr;
    TemporaryFolder folder_;
};

TEST_F(QtImagePlugin, OffersXqiForReadingOnly) {
    EXPECT_TRUE(QImageReader::supportedImageFormats().contains("xqi"));
    EXPECT_TRUE(QImageReader::supportedMimeTypes().contains("image/x-xqi"));
    EXPECT_FALSE(QImageWriter::supportedImageFormats().contains("xqi"));
}

void ExpectSamePixels(const QImage& image, const QImage& expected, const std::string& what) {
    ASSERT_EQ(image.size(), expected.size()) << what;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ASSERT_EQ(image.pixel(x, y), expected.pixel(x, y)) << what << " at " << x << ", " << y;
        }
    }
}

// By name or by content, from a file or from memory: the pixels ruvelo-cli
// decode writes, and the size known before the picture is read.
TEST_F(QtImagePlugin, ReadsThePixelsRuveloCliDecodes) {
    const std::vector<std::uint8_t> stream = testing::EncodeInMemory(testing::Scene(64, 48), 6);
    WriteBytes(folder_.Path() / "scene.xqi", stream);
    WriteBytes(folder_.Path() / "scene.bin", stream);
    const testing::ProgramResult decoded = testing::RunProgram(
        fs::path(RUVELO_BIN_DIR) / "ruvelo-cli", {"decode", "scene.xqi", "-o", "scene.png"}, folder_.Path());
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    const QImage expected(Path("scene.png"));
    ASSERT_FALSE(expected.isNull());

    for (const char* name : {"scene.xqi", "scene.bin"}) {
        QImageReader reader(Path(name));
        EXPECT_EQ(reader.format(), "xqi") << name;
        EXPECT_EQ(reader.size(), QSize(64, 48)) << name;
        ExpectSamePixels(reader.read(), expected, name);
    }
    QByteArray bytes(reinterpret_cast<const char*>(stream.data()), qsizetype(stream.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    EXPECT_TRUE(reader.canRead());
    EXPECT_EQ(buffer.pos(), 0) << "recognising the stream reads none of it";
    ExpectSamePixels(reader.read(), expected, "from memory");
    EXPECT_EQ(warnings_, "");
}

// Refused with a warning naming the file and the decoder's reason.
TEST_F(QtImagePlugin, RefusesDamagedStreamsWithTheDecodersReason) {
    const fs::path fixtures = fs::path(RUVELO_TEST_DATA) / "xqi";
    for (const char* name : {"truncated.xqi", "bad-code.xqi"}) {
        fs::copy_file(fixtures / name, folder_.Path() / name);
        QImageReader reader(Path(name));
        EXPECT_TRUE(reader.read().isNull()) << name;
        EXPECT_EQ(reader.error(), QImageReader::InvalidDataError) << name;
        EXPECT_EQ(warnings_, Path(name).toStdString() + ": " + DecodeXqi(ReadBytes(fixtures / name)).Error() + "\n");
        warnings_.clear();
    }
    WriteBytes(folder_.Path() / "short.xqi", {0, 0, 1});
    EXPECT_FALSE(QImageReader(Path("short.xqi")).canRead());
}

// Qt's limit on what a picture may take holds for XQI as for Qt's formats.
TEST_F(QtImagePlugin, KeepsToTheAllocationLimit) {
    WriteBytes(folder_.Path() / "large.xqi", testing::EncodeInMemory(testing::Solid(608, 608, 40, 80, 120), 30));
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(1);  // MiB; the picture takes 608 x 608 x 3 bytes
    QImageReader reader(Path("large.xqi"));
    EXPECT_TRUE(reader.read().isNull());
    QImageReader::setAllocationLimit(limit);
    EXPECT_EQ(warnings_,
              "QImageIOHandler: Rejecting image as it exceeds the current allocation limit of 1 megabytes\n" +
                  Path("large.xqi").toStdString() + ": a 608 x 608 picture is beyond the allocation limit\n");
    EXPECT_EQ(QImageReader(Path("large.xqi")).read().size(), QSize(608, 608));
}

}  // namespace
}  // namespace ruvelo
