// The Qt image format plugin as Qt programs use it: found by QImageReader on the library path.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include "decoder/xqi_decoder.h"
#include "decoder/ycbcr_to_rgb.h"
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

QImage AsImage(const DecodedPlanes& planes) {
    QImage image(planes.width, planes.height, QImage::Format_RGB888);
    ConvertToRgb(planes, image.bits(), std::size_t(image.bytesPerLine()));
    return image;
}

// Qt's limit on what a picture may take holds for XQI as for Qt's formats,
// and is checked on the header: the stream is neither read nor decoded (the
// fixtures' bodies would be refused by the decoder in other words).
TEST_F(QtImagePlugin, KeepsToTheAllocationLimitByTheHeader) {
    const int defaultLimit = QImageReader::allocationLimit();
    // The largest picture takes 65520 x 2800 x 3 bytes, 525 MiB.
    ASSERT_GT(defaultLimit, 0);
    ASSERT_LT(defaultLimit, 525);
    std::vector<std::uint8_t> largest = {0x00, 0x00, 0x01, 0xB2, 0xFF, 0xF0, 0x0A, 0xF0};
    largest.resize(3 << 20, 0xFF);  // no slice start code: a decoder refuses it at byte 8
    WriteBytes(folder_.Path() / "largest.xqi", largest);
    std::vector<std::uint8_t> large = testing::EncodeInMemory(testing::Solid(608, 608, 40, 80, 120), 30);
    large.back() = 0;  // the end code damaged
    WriteBytes(folder_.Path() / "large.xqi", large);

    struct Case {
        const char* name;
        int limit;  // MiB
        QSize scaledSize;
        std::string refusal;
    };
    const Case cases[] = {
        {"largest.xqi", defaultLimit, {}, "a 65520 x 2800 picture is beyond the allocation limit"},
        {"large.xqi", 1, {}, "a 608 x 608 picture is beyond the allocation limit"},  // 608 x 608 x 3 bytes
        {"large.xqi", 2, {1000, 1000}, "a 1000 x 1000 picture is beyond the allocation limit"},  // enlarged
    };
    for (const Case& c : cases) {
        QImageReader::setAllocationLimit(c.limit);
        QImageReader reader(Path(c.name));
        if (c.scaledSize.isValid()) reader.setScaledSize(c.scaledSize);
        EXPECT_TRUE(reader.read().isNull()) << c.name;
        QImageReader::setAllocationLimit(defaultLimit);
        EXPECT_EQ(warnings_, Path(c.name).toStdString() + ": " + c.refusal + "\n") << c.name;
        warnings_.clear();
    }
    // Within the limit the same damaged stream reaches the decoder.
    QImageReader::setAllocationLimit(1);
    QImageReader reader(Path("large.xqi"));
    reader.setScaledSize({76, 76});
    EXPECT_TRUE(reader.read().isNull());
    QImageReader::setAllocationLimit(defaultLimit);
    EXPECT_EQ(warnings_, Path("large.xqi").toStdString() + ": " + DecodeXqi(large).Error() + "\n");
}

// A scaled size at most 1/8 of the picture is made from the picture at 1/8
// (the blocks' DC terms), a larger one from the whole picture; either is
// then scaled smoothly to exactly the size asked for.
TEST_F(QtImagePlugin, ReadsAScaledSizeFromThePictureAtAnEighthWhereThatIsEnough) {
    const std::vector<std::uint8_t> stream = testing::EncodeInMemory(testing::Scene(256, 128), 6);
    WriteBytes(folder_.Path() / "scene.xqi", stream);
    const QImage whole = AsImage(DecodeXqi(stream)->planes);
    const QImage eighth = AsImage(DecodeXqi(stream, XqiScale::Eighth)->planes);
    ASSERT_EQ(eighth.size(), QSize(32, 16));

    struct Case {
        QSize scaledSize;
        QImage expected;
    };
    const Case cases[] = {
        {{32, 16}, eighth},
        {{20, 10}, eighth.scaled(20, 10, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)},
        {{32, 17}, whole.scaled(32, 17, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)},
        {{48, 24}, whole.scaled(48, 24, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)},
    };
    for (const Case& c : cases) {
        QImageReader reader(Path("scene.xqi"));
        reader.setScaledSize(c.scaledSize);
        const std::string what = std::to_string(c.scaledSize.width()) + " x " + std::to_string(c.scaledSize.height());
        ExpectSamePixels(reader.read(), c.expected, what);
    }
    EXPECT_EQ(warnings_, "");
}

}  // namespace
}  // namespace ruvelo
