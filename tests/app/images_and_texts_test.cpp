// The toolbar's blended images, the preview fit and the load error texts, as tables.
#include <QApplication>
#include <QTest>

#include "app/blended_image_list.h"
#include "app/fit_preview_rect.h"
#include "app/load_error_text.h"

using namespace ruvelo::app;

namespace {

// Each pixel takes four bytes in the order red, green, blue, alpha, so a 16 x 16 picture comes to
// 1024 bytes.
QByteArray SolidRaw(int size, uchar red, uchar green, uchar blue, uchar alpha) {
    QByteArray raw;
    for (int i = 0; i < size * size; ++i) raw.append(char(red)).append(char(green)).append(char(blue)).append(char(alpha));
    return raw;
}

// The loader keeps its own copy of the bytes, so it stays valid after the temporary passed in is
// gone. It ignores the id and the size flag and gives the same bytes to every request.
RawResourceLoader Serving(const QByteArray& raw) {
    return [raw](int, bool) { return std::optional<QByteArray>(raw); };
}

}  // namespace

// Qt Test runs each private slot as a test. A slot ending in _data only fills the table for the
// slot it is named after, which then runs once per row. A failed check returns from the slot at
// once, so anything that must be undone has to come before the checks.
class ImagesAndTextsTest : public QObject {
    Q_OBJECT

private slots:
    // The result is the mean of source and background weighted by alpha out of 255. For the
    // partial row, (200 * 100 + 212 * 155) / 255 = 207.29, which gives 207. Dividing by 256
    // instead would turn half over black into 127.
    void blendChannel_data() {
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("background");
        QTest::addColumn<int>("alpha");
        QTest::addColumn<int>("blended");
        QTest::newRow("opaque keeps the source") << 37 << 200 << 255 << 37;
        QTest::newRow("transparent gives the background") << 37 << 200 << 0 << 200;
        QTest::newRow("half over black") << 255 << 0 << 128 << 128;
        QTest::newRow("black over white truncates") << 0 << 255 << 128 << 127;
        QTest::newRow("partial") << 200 << 212 << 100 << 207;
    }
    void blendChannel() {
        QFETCH(int, source);
        QFETCH(int, background);
        QFETCH(int, alpha);
        QFETCH(int, blended);
        QCOMPARE(BlendChannel(source, background, alpha), blended);
    }

    // Three different channel values make a swapped pair visible, and full alpha keeps the
    // background out of the first result. With alpha 0 the second picture must show the background
    // alone.
    void blendedBitmapKeepsChannelsInPlace() {
        const QImage image = BuildBlendedBitmap({129, false}, qRgb(0, 0, 0), Serving(SolidRaw(16, 255, 128, 1, 255)));
        QCOMPARE(image.size(), QSize(16, 16));
        QCOMPARE(image.pixel(5, 5), qRgb(255, 128, 1));
        QVERIFY(!image.hasAlphaChannel());
        const QImage over = BuildBlendedBitmap({129, false}, qRgb(10, 20, 30), Serving(SolidRaw(16, 0, 0, 0, 0)));
        QCOMPARE(over.pixel(0, 15), qRgb(10, 20, 30));
    }

    // A small image needs exactly 16 * 16 * 4 = 1024 bytes and a large one exactly 4096. One byte
    // too few or too many gives a null image, and small data is not accepted for a large image.
    void rawResourcesMustHaveTheExactLength_data() {
        QTest::addColumn<bool>("large");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("built");
        QTest::newRow("small 1023") << false << 1023 << false;
        QTest::newRow("small 1024") << false << 1024 << true;
        QTest::newRow("small 1025") << false << 1025 << false;
        QTest::newRow("large 1024") << true << 1024 << false;
        QTest::newRow("large 4096") << true << 4096 << true;
    }
    void rawResourcesMustHaveTheExactLength() {
        QFETCH(bool, large);
        QFETCH(int, bytes);
        QFETCH(bool, built);
        const QImage image = BuildBlendedBitmap({129, large}, qRgb(0, 0, 0), Serving(QByteArray(bytes, '\x7f')));
        QCOMPARE(!image.isNull(), built);
    }

    // The loader puts the id into the red channel, so a pixel tells which image sits at an index.
    // With 131 missing, 129 moves from index 2 to index 1: an index counts the images that loaded,
    // not the AddImage calls. Full alpha keeps the result independent of the palette.
    void aMissingImageIsSkippedAndLaterOnesMoveUp() {
        CBlendedImageList list(false, [](int id, bool) -> std::optional<QByteArray> {
            if (id == 131) return std::nullopt;
            return SolidRaw(16, uchar(id), 0, 0, 255);
        });
        for (const int id : {130, 131, 129}) list.AddImage(id);
        QCOMPARE(list.Images().size(), 2);
        QCOMPARE(list.Images()[1].toImage().pixel(0, 0), qRgb(129, 0, 0));
    }

    // The bundled images themselves: exact sizes, and the disabled ones are
    // the enabled ones with each colour made (max + min) / 2.
    void bundledGreyImagesFollowTheGreyRule() {
        for (const bool large : {false, true}) {
            for (const auto& [colour, grey] : {std::pair{130, 131}, std::pair{132, 133}}) {
                const std::optional<QByteArray> source = LoadRawResource(colour, large);
                const std::optional<QByteArray> disabled = LoadRawResource(grey, large);
                // Leaves the test before an empty optional is dereferenced below.
                QVERIFY(source && disabled);
                QCOMPARE(source->size(), large ? 4096 : 1024);
                QCOMPARE(disabled->size(), source->size());
                for (int i = 0; i < source->size(); i += 4) {
                    // Read as unsigned, because plain char may be signed and would turn 200 into
                    // -56, upsetting the maximum and minimum.
                    const auto* p = reinterpret_cast<const uchar*>(source->constData() + i);
                    // The sum is taken in int and halved with truncation: red 200, green 30 and
                    // blue 90 give (200 + 30) / 2 = 115.
                    const int value = (std::max({p[0], p[1], p[2]}) + std::min({p[0], p[1], p[2]})) / 2;
                    const auto* g = reinterpret_cast<const uchar*>(disabled->constData() + i);
                    QCOMPARE(int(g[0]), value);
                    QCOMPARE(int(g[1]), value);
                    QCOMPARE(int(g[2]), value);
                    // Alpha is carried over unchanged, so the disabled image blends with the same
                    // outline.
                    QCOMPARE(g[3], p[3]);
                }
            }
        }
    }

    void rebuildBlendsOverTheNewButtonColour() {
        const QPalette original = QApplication::palette();
        CBlendedImageList list(false);
        list.AddImage(132);
        QPalette changed = original;
        changed.setColor(QPalette::Button, QColor(200, 30, 90));
        QApplication::setPalette(changed);
        list.Rebuild();
        // Restored before the checks, since a failing one returns at once and would leave the
        // changed palette to later tests.
        QApplication::setPalette(original);
        // Rebuilding replaces the image instead of adding a second one.
        QCOMPARE(list.Images().size(), 1);
        QCOMPARE(list.Images()[0].toImage().pixel(0, 0), qRgb(200, 30, 90));  // a transparent corner
    }

    // The smaller of the two scales wins, sizes are cut to whole pixels and the space left over is
    // halved. For 100 x 300 the scale is 223 / 300, so the width is 74.33, cut to 74, and the left
    // edge is 26 + (298 - 74) / 2 = 138. An odd remainder puts the spare pixel on the right or
    // below: 299 x 223 becomes 222 high and still starts at 78.
    void fitPreviewRect_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QRect>("drawn");
        // The area is 298 x 223 at (26, 78).
        QTest::newRow("640 x 480 fills the height") << QSize(640, 480) << QRect(26, 78, 297, 223);
        QTest::newRow("800 x 400 fills the width") << QSize(800, 400) << QRect(26, 115, 298, 149);
        QTest::newRow("100 x 300 is centred across") << QSize(100, 300) << QRect(138, 78, 74, 223);
        QTest::newRow("29 x 223 uses the float width") << QSize(29, 223) << QRect(160, 78, 29, 223);
        QTest::newRow("298 x 223 fills exactly") << QSize(298, 223) << QRect(26, 78, 298, 223);
        QTest::newRow("299 x 223") << QSize(299, 223) << QRect(26, 78, 298, 222);
        QTest::newRow("1 x 1 is enlarged") << QSize(1, 1) << QRect(63, 78, 223, 223);
    }
    void fitPreviewRect() {
        QFETCH(QSize, picture);
        QFETCH(QRect, drawn);
        // The area goes in as left, top, right and bottom, with right and bottom just past its
        // last pixel, while the expected QRect holds a position and a size.
        QCOMPARE(FitPreviewRect(26, 78, 26 + 298, 78 + 223, picture.width(), picture.height()), drawn);
    }

    // The description wins if it isn't empty, then the system text, then a text made from the
    // code. One line end is removed from the system text, but never so that nothing remains.
    // Dispatch numbers count from 0x80040200: 0x80040205 gives 5 and 0x8004FFFF gives 0xFDFF =
    // 65023. The base itself would be number 0 and counts as unknown.
    void formatLoadError_data() {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("system");  // "-" for none
        QTest::addColumn<quint32>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("description first") << "Bad GIF" << "system text\r\n" << 0x80004005u << "Bad GIF";
        QTest::newRow("empty description falls through") << "" << "Not found\r\n" << 0x80070002u << "Not found";
        QTest::newRow("only the last of two line feeds") << "" << "Two\n\n" << 0x80070002u << "Two\n";
        QTest::newRow("a lone line feed stays") << "" << "\n" << 0x80070002u << "\n";
        QTest::newRow("no line end") << "" << "Plain" << 0x80070002u << "Plain";
        QTest::newRow("dispatch error 5") << "" << "-" << 0x80040205u << "IDispatch error #5";
        QTest::newRow("dispatch error last") << "" << "-" << 0x8004FFFFu << "IDispatch error #65023";
        QTest::newRow("below the dispatch range") << "" << "-" << 0x80040200u << "Unknown error 0x80040200";
        QTest::newRow("above the dispatch range") << "" << "-" << 0x80050000u << "Unknown error 0x80050000";
        QTest::newRow("small code") << "" << "-" << 0x1Au << "Unknown error 0x1A";
    }
    void formatLoadError() {
        QFETCH(QString, description);
        QFETCH(QString, system);
        QFETCH(quint32, code);
        QFETCH(QString, message);
        // Both callbacks refer to locals of this slot, so the sources must not be used after it
        // returns.
        const LoadErrorSources sources{
            [&] { return description; },
            [&](std::int32_t) { return system == QStringLiteral("-") ? std::nullopt : std::optional<QString>(system); }};
        // Codes from 0x80000000 up become negative here, yet the message must show them as
        // unsigned hexadecimal.
        QCOMPARE(FormatLoadError(std::int32_t(code), sources), message);
    }
};

// Supplies the QApplication that the palette and the toolbar images need before any slot runs.
QTEST_MAIN(ImagesAndTextsTest)
#include "images_and_texts_test.moc"
