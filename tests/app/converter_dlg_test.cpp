// The converter dialog driven as a user would, on the offscreen platform.
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QMimeData>
#include <QProcess>
#include <QBackingStore>
#include <QBuffer>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "app/about_dlg.h"
#include "app/converter_dlg.h"
#include "tests/app/fake_dialog_services.h"
#include "app/fit_preview_rect.h"
#include "tests/nobody_user.h"
#include "picture/picture_file.h"
#include "platform/command_ids.h"
#include "app/quantiser_value.h"
#include "app/value_slider.h"
#include "tests/small_disk.h"
#include "tests/special_files.h"

using namespace ruvelo;
using namespace ruvelo::app;
using ruvelo::app::testing::FakeDialogServices;

namespace {

// A file that cannot be opened gives an empty array, just as an empty file does; a test that must
// tell the two apart has to look for the file itself.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces whatever the file held. When the file cannot be opened, QVERIFY returns from this
// helper alone: Qt Test counts the running test as failed, but its remaining lines still run.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Runs ruvelo-cli in `folder`; its exit status.
int RunCli(const QStringList& arguments, const QString& folder) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral(RUVELO_BIN_DIR "/ruvelo-cli"), arguments);
    process.waitForFinished(60000);
    // A crash gives -1, outside the 0 to 255 that a Unix program can return, so it cannot be taken
    // for an exit status.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// `jpeg` with an EXIF block whose only entry is the orientation (1 to 8).
QByteArray WithExifOrientation(const QByteArray& jpeg, int orientation) {
    QByteArray tiff("MM\x00\x2a\x00\x00\x00\x08"  // big-endian, the first directory at byte 8
                    "\x00\x01"                        // one entry:
                    "\x01\x12\x00\x03\x00\x00\x00\x01",  // orientation, a 16-bit value, one of them
                    18);
    // The value sits at the start of its 4-byte field, high byte first, so orientation 6 becomes
    // 00 06 00 00.
    tiff.append(char(0)).append(char(orientation)).append(QByteArray(2, 0));  // the value, padded to 4 bytes
    tiff.append(QByteArray(4, 0));                                           // no next directory
    const QByteArray payload = QByteArray("Exif\x00\x00", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    // The segment length counts its own two bytes but not the marker, high byte first. The
    // directory block is 18 + 4 + 4 = 26 bytes and the payload 32 with its 6-byte name, so the
    // length is 34, stored as 00 22.
    segment.append(char((payload.size() + 2) >> 8)).append(char((payload.size() + 2) & 0xFF)).append(payload);
    return QByteArray(jpeg).insert(2, segment);  // right after the start of image
}

// What one of the built programs prints on standard output.
QString ProgramOutput(const QString& program, const QStringList& arguments) {
    // Only standard output is returned. A program that cannot start gives an empty string, which
    // the check of the program's name in the version test turns away.
    QProcess process;
    process.start(QStringLiteral(RUVELO_BIN_DIR "/") + program, arguments);
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

}  // namespace

// Builds a fresh dialog for each test and works it through its controls, command handlers and
// events, with scripted services in place of the file dialogs and message boxes. A test queues the
// answers it wants before the call that asks for them, then reads the messages, questions and
// filters that were recorded. Qt Test runs init() and cleanup() around each private slot, so
// neither the dialog nor the temporary folder is carried from one test to the next.
class ConverterDlgTest : public QObject {
    Q_OBJECT

private:
    // The dialog keeps using the services it was built on, so they have to outlive it. Members are
    // destroyed in reverse order of declaration, and cleanup() resets the dialog first as well.
    std::unique_ptr<FakeDialogServices> services_;
    std::unique_ptr<CConverterDlg> dialog_;
    std::unique_ptr<QTemporaryDir> folder_;

    // Joins the name to the folder's path and creates nothing, so it also serves for files that
    // must be missing.
    QString In(const QString& name) const { return folder_->filePath(name); }

    // The extension in the name decides the file format, as QImage::save goes by it when no format
    // is given. The returned path can be loaded at once or queued as the answer of a file dialog.
    QString SavePicture(const QString& name, int width, int height, QRgb colour = qRgb(128, 128, 128)) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = In(name);
        image.save(path);
        return path;
    }

    // The cast ties an id to a class of control: an id of another kind gives null, so this one
    // serves for line edits and the next for sliders.
    QLineEdit* Edit(int id) const { return qobject_cast<QLineEdit*>(dialog_->GetDlgItem(id)); }
    QSlider* Slider(int id) const { return qobject_cast<QSlider*>(dialog_->GetDlgItem(id)); }
    QAction* Button(int id) const { return dialog_->ToolBar()->Button(id); }

    // Noise that codes to some 280 KB, more than a small disk or file size limit lets through.
    static void SaveNoise(const QString& path) {
        // The fixed seed makes the noise the same in each run, and so its coded size. The
        // multiply-and-add generator wraps at 32 bits; its low bits repeat soonest and are shifted
        // out, which leaves the upper 24 as the colour.
        QImage noise(512, 512, QImage::Format_RGB32);
        std::uint32_t state = 7;
        for (int y = 0; y < 512; ++y) {
            for (int x = 0; x < 512; ++x) noise.setPixel(x, y, (state = state * 1664525u + 1013904223u) >> 8);
        }
        QVERIFY(noise.save(path));
    }

    // Where the slider's handle is drawn, in its own coordinates.
    static QRect HandleRect(QSlider* slider) {
        // The protected member reached through a pointer to it, not by
        // casting the slider to a type it is not.
        struct Probe : QSlider {
            using QSlider::initStyleOption;
        };
        // Naming the member through the derived class is what makes the access legal, while the
        // pointer's type is that of a QSlider member, so it can be applied to a plain slider.
        constexpr void (QSlider::*initStyleOption)(QStyleOptionSlider*) const = &Probe::initStyleOption;
        // The slider fills in the option itself, so the range, position, orientation and inversion
        // are those it is painted with.
        QStyleOptionSlider option;
        (slider->*initStyleOption)(&option);
        return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    }

    static int HandleTop(QSlider* slider, int value) {
        // The slider stays at this value afterwards. The top edge is the one returned because a
        // vertical handle moves along y.
        slider->setValue(value);
        return HandleRect(slider).top();
    }

    // Lets the event loop run dry once, as after a burst of user input.
    // A real event loop, so that it blocks waiting and the idle hook runs.
    static void IdlePass() {
        QEventLoop loop;
        // The timer ends the wait after 20 ms. processEvents() would not do here: it returns at
        // once when no event is left, without blocking.
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }

private slots:
    // The window has to be exposed before a test goes on, as focus, painted pixels and handle
    // positions are read from it. When that fails the folder is not made, which cleanup() copes
    // with because resetting an empty pointer does nothing.
    void init() {
        services_ = std::make_unique<FakeDialogServices>();
        dialog_ = std::make_unique<CConverterDlg>(*services_);
        dialog_->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog_.get()));
        folder_ = std::make_unique<QTemporaryDir>();
    }

    void cleanup() {
        dialog_.reset();
        services_.reset();
        folder_.reset();
    }

    void startsWithDefaultsAndFocusOnTheCommandsBox() {
        QCOMPARE(dialog_->windowTitle(), QStringLiteral("Ruvelo"));
        // The palette field is in this list but not in the next one: it starts empty like the
        // others, yet the user may type in it.
        for (const int id : {IDC_WIDTH, IDC_HEIGHT, IDC_PLANES, IDC_BPP, IDC_PALETTE_FILE}) {
            QVERIFY2(Edit(id)->text().isEmpty(), qPrintable(QString::number(id)));
        }
        for (const int id : {IDC_WIDTH, IDC_HEIGHT, IDC_PLANES, IDC_BPP}) {
            QVERIFY(Edit(id)->isReadOnly());
            // The mask drops the vertical part of the alignment, which is stored in the same flags
            // and would otherwise make the comparison fail.
            QCOMPARE(Edit(id)->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
        }
        QCOMPARE(Slider(IDC_BRIGHTNESS)->value(), 5);
        QCOMPARE(Slider(IDC_QUALITY)->value(), 6);
        // This is a global, separate from the slider's own position. The two agree only after a
        // transfer, so both are checked.
        QCOMPARE(QuantiserValue, 6);
        QCOMPARE(dialog_->m_nBrightness, 5);
        QCOMPARE(QApplication::focusWidget(), dialog_->GetDlgItem(IDC_COMMANDS));
        QVERIFY(!dialog_->HasPicture());
    }

    void constructionResetsTheQuantiser() {
        // The quantiser is shared by the whole program, so a value left by an earlier dialog, 40
        // here, could show up in a new one. Constructing a second dialog, without showing it, has
        // to be enough to bring back 6.
        QuantiserValue = 40;
        FakeDialogServices services;
        const CConverterDlg second(services);
        QCOMPARE(QuantiserValue, 6);
    }

    void slidersHaveTheirRangesAndOrientation() {
        QSlider* quality = Slider(IDC_QUALITY);
        QCOMPARE(quality->orientation(), Qt::Vertical);
        // The lengths of the two ranges, 60 here and 10 for brightness, give the page steps of 12
        // and 2 that the test of slider moves counts with.
        QCOMPARE(quality->minimum(), 2);
        QCOMPARE(quality->maximum(), 62);
        // 2 at the top, next to "High": the handle moves down as the value grows.
        QVERIFY(HandleTop(quality, 2) < HandleTop(quality, 62));
        QSlider* brightness = Slider(IDC_BRIGHTNESS);
        QCOMPARE(brightness->orientation(), Qt::Horizontal);
        QCOMPARE(brightness->minimum(), 0);
        QCOMPARE(brightness->maximum(), 10);
        QVERIFY(!brightness->invertedAppearance());
        QCOMPARE(quality->accessibleName(), QStringLiteral("Quality"));
        QCOMPARE(brightness->accessibleName(), QStringLiteral("Brightness"));
    }

    // Moved by keys or by a click beside the handle, a slider shows its
    // position beside the handle, still after the key or button is let go,
    // and gives the same as its accessible value; a page is a fifth of its
    // range. The tip goes by itself, and transfers show none.
    void slidersShowTheirValueAfterAMove() {
        // Gives a function that clicks the groove on one side of the handle: a positive direction
        // means right or below, a negative one left or above. The point is worked out when that
        // function runs, because earlier cases have moved the handle by then.
        const auto pageClick = [](int towards) {
            return [towards](QSlider* slider) {
                // A point of the groove 10 pixels past the handle's edge.
                const QRect handle = HandleRect(slider);
                const QPoint past = slider->orientation() == Qt::Horizontal
                                        ? QPoint(towards > 0 ? handle.right() + 10 : handle.left() - 10, handle.center().y())
                                        : QPoint(handle.center().x(), towards > 0 ? handle.bottom() + 10 : handle.top() - 10);
                // A point past the end of the slider would hit nothing. The check stops before
                // such a click, so the test fails at the cause and not at a value that did not
                // change.
                QVERIFY(slider->rect().contains(past));
                QTest::mouseClick(slider, Qt::LeftButton, {}, past);
            };
        };
        const auto key = [](Qt::Key k) { return [k](QSlider* slider) { QTest::keyClick(slider, k); }; };
        // The cases run in order on one dialog, each from the value the last one left on that
        // slider. Quality starts at 6 with pages of 12: 18, up by one to 17, then 29 and back to
        // 17. Brightness starts at 5 with pages of 2: 7, then 6, 8 and 6. Reordering them changes
        // the expected texts.
        const struct {
            const char* name;
            int id;
            std::function<void(QSlider*)> move;
            QString text;
        } cases[] = {
            {"page down key", IDC_QUALITY, key(Qt::Key_PageDown), QStringLiteral("Quality 18")},  // down, towards "Low"
            {"up key", IDC_QUALITY, key(Qt::Key_Up), QStringLiteral("Quality 17")},
            {"click below the handle", IDC_QUALITY, pageClick(+1), QStringLiteral("Quality 29")},
            {"click above the handle", IDC_QUALITY, pageClick(-1), QStringLiteral("Quality 17")},
            {"page up key", IDC_BRIGHTNESS, key(Qt::Key_PageUp), QStringLiteral("Brightness 7")},
            {"left key", IDC_BRIGHTNESS, key(Qt::Key_Left), QStringLiteral("Brightness 6")},
            {"click right of the handle", IDC_BRIGHTNESS, pageClick(+1), QStringLiteral("Brightness 8")},
            {"click left of the handle", IDC_BRIGHTNESS, pageClick(-1), QStringLiteral("Brightness 6")},
        };
        for (const auto& c : cases) {
            auto* slider = static_cast<ValueSlider*>(Slider(c.id));
            c.move(slider);
            QTest::qWait(50);  // the release, and what follows it, handled
            const QLabel* tip = slider->ValueTip();
            QVERIFY2(tip->isVisible(), c.name);
            QCOMPARE(tip->text(), c.text);
            QCOMPARE(QAccessible::queryAccessibleInterface(slider)->text(QAccessible::Value), c.text);
            // The handle is moved to screen coordinates to be compared with the tip's geometry.
            // The tip must not cover the handle but has to reach into the 40 pixels around it.
            const QRect handle = HandleRect(slider).translated(slider->mapToGlobal(QPoint(0, 0)));
            const QRect beside = handle.adjusted(-40, -40, 40, 40);
            QVERIFY2(!tip->geometry().intersects(handle) && tip->geometry().intersects(beside), c.name);
        }
        for (const int id : {IDC_QUALITY, IDC_BRIGHTNESS}) {
            const QLabel* tip = static_cast<ValueSlider*>(Slider(id))->ValueTip();
            // Ten seconds is only the upper bound; the macro goes on as soon as the tip has gone.
            QTRY_VERIFY_WITH_TIMEOUT(!tip->isVisible(), 10000);
            // Neither a value set by the program nor a transfer to the controls counts as a move
            // by the user.
            Slider(id)->setValue(Slider(id)->value() + 1);
            dialog_->UpdateData(false);
            QVERIFY(!tip->isVisible());
        }
    }

    // Each control lies inside its group's contents, off the frame line,
    // and clear of its neighbours, in each style and in the dialog font at
    // several sizes (the tests run at 100 % and 200 %): the style's frames
    // decide where the controls go, not the template's pixels.
    void controlsLieInsideTheirGroupFrames() {
        // Copies the application's font and style when it is made and puts them back when the
        // function ends, also when a failed check returns early. Both are shared by the tests that
        // follow.
        const struct Restorer {
            QFont font = QApplication::font();
            QString style = QApplication::style()->name();
            ~Restorer() {
                QApplication::setStyle(style);
                QApplication::setFont(font);
            }
        } restorer;
        QList<std::pair<QString, qreal>> looks;
        // Each style Qt can create here is paired with four font sizes, so two styles would give
        // eight looks, each with a dialog of its own.
        for (const QString& style : QStyleFactory::keys()) {
            for (const qreal points : {0.0, 8.0, 11.0, 14.0}) looks.append({style, points});  // 0: the platform's own
        }
        for (const auto& [style, points] : looks) {
            // Style and font are set before the dialog is made, so that it lays itself out for
            // them from the start. The font is derived from the saved one, not from that of the
            // look before, whose size would otherwise stay for the platform's own.
            QApplication::setStyle(style);
            QFont font = restorer.font;
            if (points > 0) font.setPointSizeF(points);
            QApplication::setFont(font);
            FakeDialogServices services;
            CConverterDlg dialog(services);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            QList<QWidget*> widgets;
            // The group boxes and the controls drawn in them are siblings, all direct children of
            // the dialog, so the parent of a control does not tell its group; positions have to.
            for (QWidget* widget : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (widget->isVisible() && widget->objectName() != QStringLiteral("previewSurface")) widgets.append(widget);
            }
            // Guards against a search that finds next to nothing, with which the loops below would
            // pass without checking much.
            QVERIFY(widgets.size() > 20);
            // A widget's group: the smallest group box around its middle that
            // is not inside it.
            const auto groupOf = [&](const QWidget* widget) -> const QGroupBox* {
                const QGroupBox* found = nullptr;
                for (const QWidget* other : widgets) {
                    const auto* box = qobject_cast<const QGroupBox*>(other);
                    if (box == nullptr || box == widget || widget->geometry().contains(box->geometry()) ||
                        !box->geometry().contains(widget->geometry().center())) {
                        continue;
                    }
                    // Of two boxes around the same middle the inner one wins: a box replaces the
                    // one found so far only when it lies within it.
                    if (found == nullptr || found->geometry().contains(box->geometry())) found = box;
                }
                return found;
            };
            const auto name = [](const QWidget* widget) {
                if (const auto* box = qobject_cast<const QGroupBox*>(widget)) return box->title();
                if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
                return widget->accessibleName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                          : widget->accessibleName();
            };
            for (const QWidget* widget : widgets) {
                const QGroupBox* box = groupOf(widget);
                // A box gives its contents in its own coordinates, so they are shifted by its
                // position to the dialog's, in which the widgets lie. A widget in no group is held
                // to the dialog's whole area.
                const QRect inside = box == nullptr ? dialog.rect()
                                                    : box->contentsRect().translated(box->pos()).adjusted(2, 2, -2, -2);
                const QString where = QStringLiteral("%1, %2 pt: %3 at %4, %5 %6 x %7 in %8")
                                          .arg(style)
                                          .arg(QFontInfo(dialog.font()).pointSizeF())
                                          .arg(name(widget))
                                          .arg(widget->x()).arg(widget->y()).arg(widget->width()).arg(widget->height())
                                          .arg(box == nullptr ? QStringLiteral("the dialog") : name(box));
                QVERIFY2(inside.contains(widget->geometry()), qPrintable(where));
                for (const QWidget* other : widgets) {
                    // Only members of the same group are compared. A box overlaps its own controls
                    // by design, and two neighbouring boxes are themselves compared as members of
                    // whatever holds them both.
                    if (other != widget && groupOf(other) == box && other->geometry().intersects(widget->geometry())) {
                        QFAIL(qPrintable(where + QStringLiteral(" overlaps ") + name(other)));
                    }
                }
            }
        }
    }

    void tabOrderFollowsTheTemplate() {
        QList<QWidget*> order;
        QWidget* widget = dialog_->GetDlgItem(IDC_WIDTH);
        // Follows the focus chain for eight stops from the width field. The chain also holds
        // widgets that the Tab key does not reach, such as labels, and these are passed over
        // before a stop is recorded.
        for (int i = 0; i < 8; ++i, widget = widget->nextInFocusChain()) {
            while (!(widget->focusPolicy() & Qt::TabFocus)) widget = widget->nextInFocusChain();
            order.append(widget);
        }
        const QList<QWidget*> expected = {dialog_->GetDlgItem(IDC_WIDTH),   dialog_->GetDlgItem(IDC_HEIGHT),
                                          dialog_->GetDlgItem(IDC_PLANES),  dialog_->GetDlgItem(IDC_BPP),
                                          dialog_->GetDlgItem(IDC_QUALITY), dialog_->GetDlgItem(IDC_BRIGHTNESS),
                                          dialog_->GetDlgItem(IDC_PALETTE_FILE), dialog_->GetDlgItem(IDC_BROWSE)};
        QCOMPARE(order, expected);
    }

    void qualityReachesTheQuantiserOnlyWithTheNextTransfer() {
        // The key takes the slider a page down, from 6 to 18, but the quantiser keeps its 6 until
        // the controls are read back.
        QTest::keyClick(Slider(IDC_QUALITY), Qt::Key_PageDown);
        const int quality = Slider(IDC_QUALITY)->value();
        QVERIFY(quality != 6);
        QCOMPARE(QuantiserValue, 6);
        // Text put in the field waits in the same way: the member stays empty until the next
        // transfer.
        Edit(IDC_PALETTE_FILE)->setText(QStringLiteral("typed.pal"));
        QVERIFY(dialog_->m_strPaletteFile.isEmpty());

        // Moving the brightness slider reads back all these controls at once, so the waiting
        // quality and palette path arrive together with the brightness of 6.
        QTest::keyClick(Slider(IDC_BRIGHTNESS), Qt::Key_Right);
        QCOMPARE(dialog_->m_nBrightness, 6);
        QCOMPARE(QuantiserValue, quality);
        QCOMPARE(dialog_->m_strPaletteFile, QStringLiteral("typed.pal"));
    }

    // Each of these ends with a transfer to the controls, which must show
    // what the user set before it rather than what the members last held.
    void loadAndBrowseKeepWhatTheUserSet() {
        const QString picture = SavePicture(QStringLiteral("grey.bmp"), 16, 16);
        const QString typed = In(QStringLiteral("typed.pal"));
        const QString chosen = In(QStringLiteral("chosen.pal"));
        const struct {
            const char* name;
            std::function<void()> act;
            QString palette;  // what the field shows afterwards
        } cases[] = {
            {"open picture", [&] { services_->answers.enqueue(picture); dialog_->OnOpenPicture(); }, typed},
            {"failed load", [&] { dialog_->LoadPicture(In(QStringLiteral("missing.bmp"))); }, typed},
            {"browse", [&] { services_->answers.enqueue(chosen); dialog_->OnBrowsePalette(); }, chosen},
        };
        // Each case gets a quality of its own, 21, 22 and 23, so that a value left over from the
        // case before cannot pass for the new one.
        int quality = 20;
        for (const auto& c : cases) {
            Slider(IDC_QUALITY)->setValue(++quality);
            Edit(IDC_PALETTE_FILE)->clear();
            // Typed key by key as a user would, with no transfer before the action: the path is
            // still only in the control when the handler runs.
            QTest::keyClicks(Edit(IDC_PALETTE_FILE), typed);
            c.act();
            QVERIFY2(Slider(IDC_QUALITY)->value() == quality, c.name);
            QCOMPARE(QuantiserValue, quality);
            QCOMPARE(Edit(IDC_PALETTE_FILE)->text(), c.palette);
            QCOMPARE(dialog_->m_strPaletteFile, c.palette);
        }
    }

    void enterDoesNothingAndEscapeEnds() {
        // QDialog gives both keys to a default button when it has one, which could end the dialog.
        // One key is sent to the dialog itself, the other by way of a field that has the text
        // cursor in real use.
        QTest::keyClick(dialog_.get(), Qt::Key_Return);
        QTest::keyClick(Edit(IDC_PALETTE_FILE), Qt::Key_Enter);
        QVERIFY(dialog_->isVisible());
        QTest::keyClick(dialog_.get(), Qt::Key_Escape);
        QVERIFY(!dialog_->isVisible());
        QCOMPARE(dialog_->result(), int(QDialog::Rejected));
    }

    void closeBoxEndsTheDialog() {
        // Closing the window has to end the dialog as Escape does, through exactly one rejection;
        // the spy would show a second one or none.
        QSignalSpy rejected(dialog_.get(), &QDialog::rejected);
        QVERIFY(dialog_->close());
        QCOMPARE(rejected.count(), 1);
        QVERIFY(!dialog_->isVisible());
    }

    void toolbarEnablesGenerateOnlyWithAPicture() {
        // The button states are refreshed when the event loop goes idle, not by LoadPicture, so a
        // state is read only after an idle pass.
        IdlePass();
        QVERIFY(Button(ID_FILE_OPEN)->isEnabled());
        QVERIFY(!Button(ID_FILE_SAVE)->isEnabled());
        QVERIFY(Button(ID_ABOUT)->isEnabled());
        dialog_->LoadPicture(SavePicture(QStringLiteral("grey.bmp"), 16, 16));
        QVERIFY(!Button(ID_FILE_SAVE)->isEnabled());  // not before the next idle pass
        IdlePass();
        QVERIFY(Button(ID_FILE_SAVE)->isEnabled());
    }

    void toolbarButtonsHaveTooltipsAndNames() {
        const QList<std::pair<int, QString>> expected = {
            {ID_FILE_OPEN, QStringLiteral("Open picture")},
            {ID_FILE_SAVE, QStringLiteral("Generate XQI file")},
            {ID_ABOUT, QStringLiteral("About")}};
        for (const auto& [id, text] : expected) {
            QCOMPARE(Button(id)->toolTip(), text);
            QCOMPARE(dialog_->ToolBar()->widgetForAction(Button(id))->accessibleName(), text);
        }
        // The separator counts as an action, so three buttons make four.
        QCOMPARE(dialog_->ToolBar()->actions().size(), 4);
        QVERIFY(dialog_->ToolBar()->actions()[2]->isSeparator());
        // The standard keys are compared, not fixed letters, as Qt chooses them by platform.
        QCOMPARE(Button(ID_FILE_OPEN)->shortcut(), QKeySequence(QKeySequence::Open));
        QCOMPARE(Button(ID_FILE_SAVE)->shortcut(), QKeySequence(QKeySequence::Save));
    }

    // The button images are blended over what the toolbar sits on, the
    // Commands box's fill, and read-only fields take the dialog's colour;
    // both follow a change of palette.
    void buttonImagesAndReadOnlyFieldsFollowThePalette() {
        const QPalette original = QApplication::palette();
        QPalette changed = original;
        // Two strong and unlike colours, so that an image blended over the wrong one, or a field
        // filled with it, cannot match by chance.
        changed.setColor(QPalette::Window, QColor(10, 200, 60));
        changed.setColor(QPalette::Button, QColor(200, 10, 60));
        for (const QPalette& palette : {original, changed}) {
            QApplication::setPalette(palette);
            QApplication::processEvents();
            QImage shown(dialog_->size(), QImage::Format_RGB32);
            dialog_->render(&shown);
            // One pixel in from the toolbar's corner shows the bare background beside the buttons,
            // as it was really painted, which is what the images have to blend into.
            const QRgb behindButtons = shown.pixel(dialog_->ToolBar()->geometry().topLeft() + QPoint(1, 1));
            for (const int id : {ID_FILE_OPEN, ID_FILE_SAVE, ID_ABOUT}) {
                for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
                    // Asking at a ratio of 1.0 gives the 16 x 16 image whatever the density of the
                    // screen the tests run on.
                    const QImage image = Button(id)->icon().pixmap(QSize(16, 16), 1.0, mode).toImage();
                    QCOMPARE(image.pixel(0, 0), behindButtons);  // every image has a transparent corner
                }
            }
            const QPoint inside(4, 4);
            // Four pixels in from the corner lies past the frame and, in an empty field, shows
            // only the fill. The read-only width field has the Window colour, while the palette
            // field, which can be typed in, keeps the Base colour.
            QCOMPARE(shown.pixel(Edit(IDC_WIDTH)->geometry().topLeft() + inside), palette.color(QPalette::Window).rgb());
            QCOMPARE(shown.pixel(Edit(IDC_PALETTE_FILE)->geometry().topLeft() + inside), palette.color(QPalette::Base).rgb());
        }
        // The disabled Generate image is still the grey one.
        const QImage disabled = Button(ID_FILE_SAVE)->icon().pixmap(QSize(16, 16), 1.0, QIcon::Disabled).toImage();
        const QImage enabled = Button(ID_FILE_SAVE)->icon().pixmap(QSize(16, 16), 1.0, QIcon::Normal).toImage();
        // Grey has equal red and blue. The point is well inside the image, as the corner would
        // show only the background.
        QCOMPARE(qRed(disabled.pixel(8, 4)), qBlue(disabled.pixel(8, 4)));
        QVERIFY(disabled != enabled);
        QApplication::setPalette(original);
    }

    // Hovered or pressed, a button is drawn on the style's own panel, and
    // that panel shows wherever the image is transparent: no square of the
    // colour the normal images are blended over. (The tests run at 100 % and 200 %.)
    void hoveredAndPressedButtonsShowTheirPanelAroundTheImage() {
        dialog_->LoadPicture(SavePicture(QStringLiteral("grey.bmp"), 16, 16));
        IdlePass();  // Generate enabled
        // The density is taken as a whole number, because the raw images compared below come in
        // one set for 1 and another for 2.
        const int dpr = qRound(dialog_->devicePixelRatio());
        const struct {
            const char* name;
            bool pressed;
        } cases[] = {
            {"hovered", false},
            {"pressed", true},
        };
        const QList<std::pair<int, int>> buttons = {
            {ID_FILE_OPEN, IDR_OPEN}, {ID_FILE_SAVE, IDR_GENERATE}, {ID_ABOUT, IDR_ABOUT}};
        // Makes an icon of one flat colour in both sizes, so that nothing is scaled at either
        // density. It is given for the Normal and the Active mode alike, so that a style which
        // asks for the Active image of a hovered button gets the same colour.
        const auto solidIcon = [](QColor colour) {
            QIcon icon;
            for (const int size : {16, 32}) {
                QPixmap pixmap(size, size);
                pixmap.fill(colour);
                icon.addPixmap(pixmap, QIcon::Normal);
                icon.addPixmap(pixmap, QIcon::Active);
            }
            return icon;
        };
        for (const auto& c : cases) {
            for (const auto& [id, imageId] : buttons) {
                QAction* action = Button(id);
                auto* button = qobject_cast<QToolButton*>(dialog_->ToolBar()->widgetForAction(action));
                QVERIFY(button != nullptr);
                // The style looks at these two states when it draws the button, so setting them
                // stands in for a real pointer over it.
                button->setAttribute(Qt::WA_UnderMouse, true);
                button->setDown(c.pressed);
                const QIcon real = action->icon();
                // Draws the button with a given icon over pure green. It is used three times: with
                // a magenta square to find where the image goes, with a transparent one to get the
                // panel alone, and with the real icon.
                const auto render = [&](const QIcon& icon) {
                    action->setIcon(icon);
                    QImage image(button->size() * dpr, QImage::Format_RGB32);
                    image.setDevicePixelRatio(dpr);
                    image.fill(qRgb(0, 255, 0));
                    button->render(&image);
                    return image;
                };
                // Where the image lands: the bounds of an opaque magenta one.
                const QImage marker = render(solidIcon(QColor(255, 0, 255)));
                QRect cell;
                for (int y = 0; y < marker.height(); ++y) {
                    for (int x = 0; x < marker.width(); ++x) {
                        if (marker.pixel(x, y) == qRgb(255, 0, 255)) cell |= QRect(x, y, 1, 1);
                    }
                }
                const int size = 16 * dpr;
                // A cell of exactly the image's size, 16 x 16 or 32 x 32 pixels, shows that the
                // marker was drawn whole and unscaled, so pixels can be compared one to one.
                QVERIFY2(cell.size() == QSize(size, size), c.name);
                const QImage panel = render(solidIcon(Qt::transparent));
                const QImage shown = render(real);
                // The icon and both states are put back before the checks, as a failed check
                // returns at once, and the same button is used again for the pressed case.
                action->setIcon(real);
                button->setDown(false);
                button->setAttribute(Qt::WA_UnderMouse, false);

                const std::optional<QByteArray> raw = LoadRawResource(imageId, dpr == 2);
                // Four bytes a pixel in the order red, green, blue, alpha: 1024 bytes at 16 x 16
                // and 4096 at 32 x 32.
                QVERIFY(raw && raw->size() == size * size * 4);
                for (int y = 0; y < size; ++y) {
                    for (int x = 0; x < size; ++x) {
                        const auto* p = reinterpret_cast<const uchar*>(raw->constData()) + (y * size + x) * 4;
                        const QPoint at = cell.topLeft() + QPoint(x, y);
                        const QString where = QStringLiteral("%1, button %2, pixel %3, %4").arg(c.name).arg(id).arg(x).arg(y);
                        // A fully transparent pixel has to show the panel and an opaque one its
                        // own raw colour. Those in between are left out, as their result is a
                        // blend that depends on the panel.
                        if (p[3] == 0) QVERIFY2(shown.pixel(at) == panel.pixel(at), qPrintable(where));
                        if (p[3] == 255) QVERIFY2(shown.pixel(at) == qRgb(p[0], p[1], p[2]), qPrintable(where));
                    }
                }
            }
        }
    }

    void iconsHaveACrispImageForDoubleDensity() {
        // At a ratio of 2.0 the 16 x 16 icon takes 32 x 32 pixels. QIcon does not enlarge a
        // smaller image, so this size comes back only when a larger one was supplied.
        const QPixmap large = Button(ID_FILE_OPEN)->icon().pixmap(QSize(16, 16), 2.0);
        QCOMPARE(large.size(), QSize(32, 32));
        QCOMPARE(dialog_->windowIcon().availableSizes().contains(QSize(32, 32)), true);
    }

    void aboutBoxShowsNameVersionAndCloses() {
        CAboutDlg about(dialog_->windowIcon());
        QCOMPARE(about.windowTitle(), QStringLiteral("About Ruvelo"));
        QStringList texts;
        for (const QLabel* label : about.findChildren<QLabel*>()) texts.append(label->text());
        // The version both programs give on their first line, "NAME VERSION".
        for (const char* program : {"ruvelo-cli", "ruvelo"}) {
            // The first line is cut at the spaces: its first word has to be the program's name,
            // and the second is the version the box must show.
            const QString firstLine = ProgramOutput(QLatin1String(program), {"--version"}).section(QLatin1Char('\n'), 0, 0);
            QCOMPARE(firstLine.section(QLatin1Char(' '), 0, 0), QLatin1String(program));
            const QString version = firstLine.section(QLatin1Char(' '), 1, 1);
            QVERIFY2(!version.isEmpty(), program);
            QVERIFY2(texts.contains(QStringLiteral("Ruvelo Version ") + version), qPrintable(texts.join(" | ")));
        }
        about.show();
        QTest::keyClick(&about, Qt::Key_Escape);
        QVERIFY(!about.isVisible());
        // The same box is shown again after Escape has hidden it, and is now ended by its default
        // button, which has to give Accepted.
        about.show();
        auto* ok = about.findChild<QPushButton*>();
        QVERIFY(ok->isDefault());
        QTest::mouseClick(ok, Qt::LeftButton);
        QCOMPARE(about.result(), int(QDialog::Accepted));
    }

    // Each label holds its whole text in the dialog font, inside the box,
    // and the credit names every format the program opens.
    void aboutBoxLabelsHoldTheirTexts() {
        CAboutDlg about(dialog_->windowIcon());
        QString texts;
        for (const QLabel* label : about.findChildren<QLabel*>()) {
            if (label->text().isEmpty()) continue;  // the icon
            texts += label->text();
            // The text is measured as a single line; a label narrower than that would cut off its
            // end.
            QVERIFY2(label->width() >= label->fontMetrics().horizontalAdvance(label->text()), qPrintable(label->text()));
            QVERIFY2(about.rect().contains(label->geometry()), qPrintable(label->text()));
        }
        // The texts of the labels have been joined by now, so it does not matter which of them
        // names a format.
        for (const char* format : {"GIF", "BMP", "JPEG", "PNG", "XQI"}) QVERIFY2(texts.contains(QLatin1String(format)), format);
    }

    void tooltipTextIsTheStringUpToItsLineFeed() {
        QCOMPARE(ToolTipText(ID_FILE_SAVE), std::optional<QString>(QStringLiteral("Generate XQI file")));
        // An id without a string gives no value at all, which is not the same as an empty text.
        QCOMPARE(ToolTipText(0), std::nullopt);
        QCOMPARE(ToolTipText(12345), std::nullopt);
    }

    void openPictureFillsTheInformationFields() {
        // An indexed image with a full table of 256 colours is saved with 8 bits per pixel, which
        // gives the second case a depth other than 24.
        QImage indexed(640, 480, QImage::Format_Indexed8);
        QList<QRgb> colours;
        for (int i = 0; i < 256; ++i) colours.append(qRgb(i, 255 - i, 0));
        indexed.setColorTable(colours);
        indexed.fill(1);
        indexed.save(In(QStringLiteral("eight.bmp")));
        // The texts are width, height, planes and bits per pixel, each with the trailing space the
        // dialog puts after a number. An empty list means that only the bits per pixel are
        // checked.
        const QList<std::tuple<QString, QStringList>> cases = {
            {SavePicture(QStringLiteral("colour.bmp"), 640, 480), {"640 ", "480 ", "1 ", "24 "}},
            {In(QStringLiteral("eight.bmp")), {"640 ", "480 ", "1 ", "8 "}},
            {QStringLiteral(RUVELO_TEST_DATA "/colours-256.gif"), {}},
        };
        for (const auto& [path, texts] : cases) {
            services_->answers.enqueue(path);
            dialog_->OnOpenPicture();
            QVERIFY2(services_->messages.isEmpty(), qPrintable(path));
            QVERIFY(dialog_->HasPicture());
            QCOMPARE(dialog_->m_strPicturePath, path);
            if (texts.isEmpty()) {
                QCOMPARE(Edit(IDC_BPP)->text(), QStringLiteral("8 "));
                continue;
            }
            const QStringList shown = {Edit(IDC_WIDTH)->text(), Edit(IDC_HEIGHT)->text(), Edit(IDC_PLANES)->text(),
                                       Edit(IDC_BPP)->text()};
            QCOMPARE(shown, texts);
        }
        QVERIFY(services_->filters.front().contains(QStringLiteral("*.jpeg")));
        QVERIFY(services_->filters.front().contains(QStringLiteral("*.png")));
    }

    void cancellingOpenChangesNothing() {
        dialog_->LoadPicture(SavePicture(QStringLiteral("grey.bmp"), 32, 16));
        // A queued nullopt is the answer of a user who cancels the file dialog.
        services_->answers.enqueue(std::nullopt);
        dialog_->OnOpenPicture();
        QVERIFY(dialog_->HasPicture());
        QCOMPARE(Edit(IDC_WIDTH)->text(), QStringLiteral("32 "));
    }

    void failedLoadIsReportedAndClearsTheFields() {
        dialog_->LoadPicture(SavePicture(QStringLiteral("grey.bmp"), 32, 16));
        // A right GIF signature followed by a single byte, so the file ends inside its header.
        WriteFile(In(QStringLiteral("broken.gif")), "GIF89a\x01");
        // The text is compared only where one is given, here the system's own wording for a
        // missing file. For the damaged file it is enough that some reason is shown.
        const QList<std::pair<QString, QString>> cases = {
            {In(QStringLiteral("missing.jpg")), QStringLiteral("No such file or directory")},
            {In(QStringLiteral("broken.gif")), QString()},
        };
        for (const auto& [path, text] : cases) {
            services_->messages.clear();
            dialog_->LoadPicture(path);
            QVERIFY(!dialog_->HasPicture());
            // The path becomes that of the file that failed, although no picture is held and the
            // fields are empty.
            QCOMPARE(dialog_->m_strPicturePath, path);
            QVERIFY(Edit(IDC_WIDTH)->text().isEmpty());
            QVERIFY(Edit(IDC_BPP)->text().isEmpty());
            QCOMPARE(services_->messages.size(), 1);
            QCOMPARE(services_->messages[0].icon, MessageIcon::Error);
            QVERIFY(!services_->messages[0].text.isEmpty());
            if (!text.isEmpty()) QCOMPARE(services_->messages[0].text, text);
        }
    }

    // Every file of the hostile corpus, and a folder: an error box with the
    // loader's reason, nothing of the earlier picture left behind, and the
    // dialog opens a good picture next.
    void hostileFilesAreRefusedAndTheDialogKeepsWorking() {
        const QString good = SavePicture(QStringLiteral("good.bmp"), 48, 32);
        const QDir corpus(QStringLiteral(RUVELO_TEST_DATA "/hostile"));
        QStringList paths;
        for (const QString& name : corpus.entryList(QDir::Files)) paths.append(corpus.filePath(name));
        // A wrong or empty corpus folder would give no paths, and the loop would pass without
        // opening a hostile file.
        QVERIFY(paths.size() > 30);
        QVERIFY(QDir(folder_->path()).mkdir(QStringLiteral("folder.bmp")));
        paths.append(In(QStringLiteral("folder.bmp")));
        for (const QString& path : paths) {
            // Each file is opened over a good picture with Generate enabled, so that there is
            // something the failure has to clear.
            dialog_->LoadPicture(good);
            IdlePass();
            QVERIFY(Button(ID_FILE_SAVE)->isEnabled());
            services_->messages.clear();

            services_->answers.enqueue(path);
            services_->questions.clear();
            dialog_->OnOpenPicture();
            // Those beyond the format ask to be scaled down; the answer is No.
            const PictureError failure = LoadPictureFile(QFile::encodeName(path).toStdString()).failure;
            // The same file is also loaded directly to learn what to expect: an oversized one
            // brings one question and no message, another failure one message with the loader's
            // own text.
            QCOMPARE(services_->questions.size(), failure.oversized ? 1 : 0);
            QCOMPARE(services_->messages.size(), failure.oversized ? 0 : 1);
            if (!failure.oversized) {
                QCOMPARE(services_->messages[0].icon, MessageIcon::Error);
                QVERIFY2(!services_->messages[0].text.isEmpty(), qPrintable(path));
                QCOMPARE(services_->messages[0].text, QString::fromStdString(failure.error));
            }
            QVERIFY2(!dialog_->HasPicture(), qPrintable(path));
            IdlePass();
            QVERIFY2(!Button(ID_FILE_SAVE)->isEnabled(), qPrintable(path));
            for (const int id : {IDC_WIDTH, IDC_HEIGHT, IDC_PLANES, IDC_BPP}) {
                QVERIFY2(Edit(id)->text().isEmpty(), qPrintable(path));
            }

            // Opening the good picture again after each refusal shows that the failure left
            // nothing behind that blocks the next load.
            services_->answers.enqueue(good);
            services_->messages.clear();
            dialog_->OnOpenPicture();
            QVERIFY(services_->messages.isEmpty());
            QVERIFY(dialog_->HasPicture());
            QCOMPARE(Edit(IDC_WIDTH)->text(), QStringLiteral("48 "));
        }
    }

    // Names a shell or an option parser could trip over open, and Generate
    // writes beside them.
    void picturesAtOddPathsOpenAndGenerate() {
        const QList<std::pair<QString, QString>> cases = {
            {QStringLiteral("holiday at the sea.bmp"), QStringLiteral("holiday at the sea.xqi")},
            {QStringLiteral("it's 'quoted'.bmp"), QStringLiteral("it's 'quoted'.xqi")},
            {QStringLiteral("say \"cheese\".bmp"), QStringLiteral("say \"cheese\".xqi")},
            {QStringLiteral("-dash.bmp"), QStringLiteral("-dash.xqi")},
            {QString::fromUtf8("\u00e9t\u00e9 \u65e5\u672c \u0444\u043e\u0442\u043e.png"),
             QString::fromUtf8("\u00e9t\u00e9 \u65e5\u672c \u0444\u043e\u0442\u043e.xqi")},
        };
        for (const auto& [name, output] : cases) {
            const QString path = SavePicture(name, 40, 24);
            services_->messages.clear();
            services_->answers.enqueue(path);
            dialog_->OnOpenPicture();
            QVERIFY2(services_->messages.isEmpty(), qPrintable(name));
            QVERIFY2(dialog_->HasPicture(), qPrintable(name));
            QCOMPARE(dialog_->m_strPicturePath, path);
            QCOMPARE(Edit(IDC_WIDTH)->text(), QStringLiteral("40 "));
            QCOMPARE(Edit(IDC_HEIGHT)->text(), QStringLiteral("24 "));

            dialog_->OnGenerate();  // no palette file: only that notice
            QCOMPARE(services_->messages.size(), 1);
            QCOMPARE(services_->messages[0].icon, MessageIcon::None);
            // Sides are rounded up to multiples of 16, so 40 x 24 is stored as 48 x 32: 00 30 and
            // 00 20 after the four marker bytes.
            QCOMPARE(ReadFile(In(output)).mid(0, 8), QByteArray("\x00\x00\x01\xB2\x00\x30\x00\x20", 8));
        }
    }

    // Drops are taken as copies even where the source proposes a move, so
    // it never deletes the user's file. The first item is taken, as a path,
    // when it is a local file; a folder is refused while it is dragged, and
    // what was loaded before stays.
    void droppedFilesAreCopiedAndTakenAsPaths() {
        // The widths 16, 48 and 24 tell the three pictures apart, so the width field shows which
        // of them was loaded.
        const QString earlier = SavePicture(QStringLiteral("earlier.bmp"), 16, 16);
        const QUrl picture = QUrl::fromLocalFile(SavePicture(QStringLiteral("dropped.bmp"), 48, 32));
        const QUrl second = QUrl::fromLocalFile(SavePicture(QStringLiteral("second.bmp"), 24, 24));
        // This file is never written, so its drop shows that a palette path need not exist to be
        // taken.
        const QString palette = In(QStringLiteral("night.pal"));
        const QUrl web(QStringLiteral("https://example.com/night.pal"));
        QVERIFY(QDir(folder_->path()).mkdir(QStringLiteral("photos.bmp")));
        const QUrl folder = QUrl::fromLocalFile(In(QStringLiteral("photos.bmp")));
        QVERIFY(QFile::link(In(QStringLiteral("photos.bmp")), In(QStringLiteral("link.pal"))));
        const QUrl folderLink = QUrl::fromLocalFile(In(QStringLiteral("link.pal")));
        const Qt::DropActions either = Qt::CopyAction | Qt::MoveAction;
        const struct {
            const char* name;
            QWidget* target;
            QList<QUrl> urls;
            Qt::DropActions offered;
            QString taken;  // the width shown or the field's text afterwards; empty: refused
        } cases[] = {
            {"picture on the dialog", dialog_.get(), {picture}, either, QStringLiteral("48 ")},
            {"palette on its field", Edit(IDC_PALETTE_FILE), {QUrl::fromLocalFile(palette)}, either, palette},
            {"web address on the field", Edit(IDC_PALETTE_FILE), {web}, either, QString()},
            {"two pictures on the dialog", dialog_.get(), {picture, second}, Qt::CopyAction, QStringLiteral("48 ")},
            {"the other one first", dialog_.get(), {second, picture}, Qt::CopyAction, QStringLiteral("24 ")},
            {"web address first", dialog_.get(), {web, picture}, Qt::CopyAction, QString()},
            {"folder on the dialog", dialog_.get(), {folder}, either, QString()},
            {"folder first", dialog_.get(), {folder, picture}, either, QString()},
            {"folder on the field", Edit(IDC_PALETTE_FILE), {folder}, either, QString()},
            {"link to a folder on the field", Edit(IDC_PALETTE_FILE), {folderLink}, either, QString()},
            {"move only, on the field", Edit(IDC_PALETTE_FILE), {QUrl::fromLocalFile(palette)}, Qt::MoveAction, QString()},
            {"move only, on the dialog", dialog_.get(), {picture}, Qt::MoveAction, QString()},
        };
        for (const auto& c : cases) {
            // The picture and the palette field both start from known values, so that a refused
            // drop can be seen to leave each as it was.
            dialog_->LoadPicture(earlier);
            services_->messages.clear();
            Edit(IDC_PALETTE_FILE)->setText(QStringLiteral("earlier.pal"));
            QMimeData data;
            data.setUrls(c.urls);
            // The events of a drag are sent in their usual order, each proposing a move. The drop
            // is sent even when the enter event was refused, so it has to refuse by itself as
            // well.
            QDragEnterEvent enter(QPoint(10, 5), c.offered, &data, Qt::LeftButton, Qt::NoModifier);
            enter.setDropAction(Qt::MoveAction);
            QApplication::sendEvent(c.target, &enter);
            QDragMoveEvent move(QPoint(12, 5), c.offered, &data, Qt::LeftButton, Qt::NoModifier);
            move.setDropAction(Qt::MoveAction);
            QApplication::sendEvent(c.target, &move);
            QDropEvent drop(QPointF(12, 5), c.offered, &data, Qt::LeftButton, Qt::NoModifier);
            drop.setDropAction(Qt::MoveAction);
            QApplication::sendEvent(c.target, &drop);
            const bool taken = !c.taken.isEmpty();
            for (const QDropEvent* event : {static_cast<QDropEvent*>(&enter), static_cast<QDropEvent*>(&move), &drop}) {
                QVERIFY2(event->isAccepted() == taken, c.name);
                if (taken) QCOMPARE(event->dropAction(), Qt::CopyAction);
            }
            QVERIFY2(services_->messages.isEmpty(), c.name);
            QVERIFY2(dialog_->HasPicture(), c.name);
            const bool onField = c.target == Edit(IDC_PALETTE_FILE);
            // A picture dropped on the dialog changes only the width, and a palette dropped on the
            // field only its text; the other place has to keep the earlier value.
            QCOMPARE(Edit(IDC_WIDTH)->text(), taken && !onField ? c.taken : QStringLiteral("16 "));
            QCOMPARE(Edit(IDC_PALETTE_FILE)->text(), taken && onField ? c.taken : QStringLiteral("earlier.pal"));
        }
    }

    void ctrlOOpensThePictureDialog() {
        // Shortcuts act in the active window, so the dialog is activated first. The one recorded
        // filter shows that the file dialog was asked for once, and the empty answer cancels it.
        dialog_->activateWindow();
        services_->answers.enqueue(std::nullopt);
        QTest::keySequence(dialog_.get(), QKeySequence::Open);
        QCOMPARE(services_->filters.size(), 1);
    }

    void generateWritesTheBytesTheCliWrites() {
        QImage picture(100, 75, QImage::Format_RGB32);
        for (int y = 0; y < 75; ++y) {
            // Red and green are plain ramps that stay below 256, up to 99 * 2 = 198 and 74 * 3 =
            // 222. The product in blue wraps and gives finer detail, so that a setting which is
            // not passed on is likelier to show in the bytes.
            for (int x = 0; x < 100; ++x) picture.setPixel(x, y, qRgb(x * 2, y * 3, (x * y) % 256));
        }
        picture.save(In(QStringLiteral("scene.png")));
        QByteArray paletteBytes(64, 0);
        for (int i = 0; i < 64; ++i) paletteBytes[i] = char(i);
        WriteFile(In(QStringLiteral("colours.pal")), paletteBytes);
        // The program writes under a name of its own, because the dialog will write scene.xqi in
        // the same folder.
        QCOMPARE(RunCli({"convert", "-q", "14", "-b", "8", "-p", "colours.pal", "-o", "cli.xqi", "scene.png"},
                        folder_->path()),
                 0);

        dialog_->LoadPicture(In(QStringLiteral("scene.png")));
        // From here on the settings repeat the program's arguments: quality 14, brightness 8 and
        // the same palette, now by its full path.
        Slider(IDC_QUALITY)->setValue(14);
        Slider(IDC_BRIGHTNESS)->setValue(8);
        Edit(IDC_PALETTE_FILE)->setText(In(QStringLiteral("colours.pal")));  // typed, then Generate at once
        dialog_->OnGenerate();
        QVERIFY(services_->messages.isEmpty());
        // The size in the output is checked before the two files are compared, so that two missing
        // files, both read as empty, cannot pass as equal.
        const QByteArray written = ReadFile(In(QStringLiteral("scene.xqi")));
        QCOMPARE(written.mid(4, 4), QByteArray("\x00\x70\x00\x50", 4));  // 112 x 80
        QCOMPARE(written, ReadFile(In(QStringLiteral("cli.xqi"))));
    }

    // A picture beyond the format asks first. No leaves the dialog as after a
    // failed load; Yes shows the scaled pixels, the Information fields keep
    // the file's own size, and Generate writes what ruvelo-cli convert --fit writes.
    void oversizedPictureAsksToBeScaledDown() {
        // The 3000 rows are beyond the 2800 the format holds, so both sides shrink by 2800 / 3000
        // and the width of 300 becomes 280.
        QImage picture(300, 3000, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
        }
        const QString tall = In(QStringLiteral("tall.png"));
        picture.save(tall);
        QCOMPARE(RunCli({"convert", "--fit", "-o", "cli.xqi", "tall.png"}, folder_->path()), 0);
        const QString question = QStringLiteral(
            "The picture is 300 x 3000 pixels; XQI holds at most 65520 x 2800. Scale it down to 280 x 2800?");

        // An ordinary picture comes first, so that answering No has something to clear. Each load
        // of the tall one then takes one answer from the queue of yes and no.
        dialog_->LoadPicture(SavePicture(QStringLiteral("grey.bmp"), 32, 16));
        services_->yesNo.enqueue(false);
        dialog_->LoadPicture(tall);
        QCOMPARE(services_->questions, QStringList{question});
        QVERIFY(services_->messages.isEmpty());
        QVERIFY(!dialog_->HasPicture());
        QCOMPARE(dialog_->m_strPicturePath, tall);
        for (const int id : {IDC_WIDTH, IDC_HEIGHT, IDC_PLANES, IDC_BPP}) QVERIFY(Edit(id)->text().isEmpty());

        services_->yesNo.enqueue(true);
        dialog_->LoadPicture(tall);
        QCOMPARE(services_->questions.size(), 2);
        QVERIFY(services_->messages.isEmpty());
        QVERIFY(dialog_->HasPicture());
        QCOMPARE(dialog_->Picture()->size(), QSize(280, 2800));
        const QStringList shown = {Edit(IDC_WIDTH)->text(), Edit(IDC_HEIGHT)->text(), Edit(IDC_PLANES)->text(),
                                   Edit(IDC_BPP)->text()};
        QCOMPARE(shown, (QStringList{"300 ", "3000 ", "1 ", "24 "}));
        dialog_->OnGenerate();
        QCOMPARE(services_->messages.size(), 1);  // only the notice of no palette
        QCOMPARE(services_->messages[0].icon, MessageIcon::None);
        // The scaled width of 280 is rounded up to 288, a multiple of 16, while 2800 is one
        // already.
        const QByteArray written = ReadFile(In(QStringLiteral("tall.xqi")));
        QCOMPARE(written.mid(4, 4), QByteArray("\x01\x20\x0A\xF0", 4));  // 288 x 2800
        QCOMPARE(written, ReadFile(In(QStringLiteral("cli.xqi"))));
    }

    // The scale question is about the new file: while it is asked, the
    // screen shows neither the previous picture nor its numbers.
    void scaleQuestionIsAskedOverAClearedDialog() {
        const QPoint middle = dialog_->PreviewArea().center();
        // What the window shows: the pixels last painted into its backing store.
        const auto onScreen = [&] {
            const auto* shown = dynamic_cast<const QImage*>(dialog_->backingStore()->paintDevice());
            return shown == nullptr ? QRgb(0) : shown->pixel(middle * shown->devicePixelRatio());
        };
        // Taken before a picture is loaded: the colour of the empty preview, which has to be back
        // when the question is asked.
        const QRgb empty = onScreen();
        const QRgb red = qRgb(255, 0, 0);
        dialog_->LoadPicture(SavePicture(QStringLiteral("red.bmp"), 32, 16, red));
        // Painting follows the load through the event loop, so the colour is waited for.
        QTRY_COMPARE(onScreen(), red);
        std::optional<QRgb> shownWhenAsked;
        QStringList fieldsWhenAsked;
        // Runs inside the question, while LoadPicture still waits for its answer, which is the one
        // moment that matters here. It only records what it sees; the checks come afterwards, as a
        // failed one would return from this function alone and not from the test.
        services_->whenAsked = [&] {
            shownWhenAsked = onScreen();
            for (const int id : {IDC_WIDTH, IDC_HEIGHT, IDC_PLANES, IDC_BPP}) fieldsWhenAsked.append(Edit(id)->text());
        };
        // The new picture is narrow but has 2900 rows, more than 2800, and that alone brings the
        // question.
        dialog_->LoadPicture(SavePicture(QStringLiteral("tall.png"), 10, 2900, red));
        QCOMPARE(services_->questions.size(), 1);
        QVERIFY(shownWhenAsked.has_value());
        QCOMPARE(*shownWhenAsked, empty);
        // Four empty texts, one for each Information field.
        QCOMPARE(fieldsWhenAsked, QStringList(4, QString()));
    }

    // A camera photo turned by its EXIF orientation is asked about, and
    // named, by its upright size: the size the preview and Generate use.
    void scaleQuestionNamesTheUprightSize() {
        // Orientations 6 and 8 turn the picture by a quarter and so swap its sides, while 1 leaves
        // it alone. Only a height above 2800 brings the question here: 16 x 3000 stored with 6
        // stands as 3000 x 16 and loads, but 3000 x 16 stored with 8 becomes 16 x 3000 and is too
        // tall.
        const struct {
            QSize stored;
            int orientation;
            QString question;  // how it starts; empty: none, the picture loads as it is
            QStringList fields;
        } cases[] = {
            {{16, 3000}, 1, QStringLiteral("The picture is 16 x 3000 pixels;"), {}},
            {{16, 3000}, 6, QString(), {"3000 ", "16 "}},
            {{3000, 16}, 1, QString(), {"3000 ", "16 "}},
            {{3000, 16}, 8, QStringLiteral("The picture is 16 x 3000 pixels;"), {}},
        };
        for (const auto& c : cases) {
            QImage picture(c.stored, QImage::Format_RGB32);
            picture.fill(qRgb(40, 90, 200));
            QByteArray jpeg;
            QBuffer buffer(&jpeg);
            // The JPEG is made in memory, so that the orientation can be put into its bytes before
            // the file is written.
            QVERIFY(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "JPEG"));
            const QString path = In(QStringLiteral("photo-%1.jpg").arg(c.orientation));
            WriteFile(path, WithExifOrientation(jpeg, c.orientation));
            services_->questions.clear();
            dialog_->LoadPicture(path);
            const QString where = QStringLiteral("%1 x %2, orientation %3").arg(c.stored.width()).arg(c.stored.height()).arg(c.orientation);
            if (c.question.isEmpty()) {
                QVERIFY2(services_->questions.isEmpty(), qPrintable(where));
                QCOMPARE((QStringList{Edit(IDC_WIDTH)->text(), Edit(IDC_HEIGHT)->text()}), c.fields);
            } else {
                QCOMPARE(services_->questions.size(), 1);
                QVERIFY2(services_->questions[0].startsWith(c.question), qPrintable(where + ": " + services_->questions[0]));
            }
        }
    }

    void xqiFilesOpenDecodedAndGenerateKeepsThem() {
        QImage picture(40, 24, QImage::Format_RGB32);
        picture.fill(qRgb(200, 40, 30));
        picture.save(In(QStringLiteral("red.png")));
        QCOMPARE(RunCli({"convert", "-b", "10", "red.png"}, folder_->path()), 0);
        // Kept to show at the end that Generate left the opened file alone.
        const QByteArray original = ReadFile(In(QStringLiteral("red.xqi")));

        services_->answers.enqueue(In(QStringLiteral("red.xqi")));
        dialog_->OnOpenPicture();
        QVERIFY(services_->filters.back().contains(QStringLiteral("*.xqi")));
        QVERIFY(services_->messages.isEmpty());
        QVERIFY(dialog_->HasPicture());
        const QStringList shown = {Edit(IDC_WIDTH)->text(), Edit(IDC_HEIGHT)->text(), Edit(IDC_PLANES)->text(),
                                   Edit(IDC_BPP)->text()};
        // The 40 x 24 picture was filled up to 48 x 32 when it was coded, and that is the size an
        // opened XQI file reports.
        QCOMPARE(shown, (QStringList{"48 ", "32 ", "1 ", "24 "}));
        const QRgb middle = dialog_->Picture()->pixel(20, 12);
        // Coding loses some accuracy, so each channel may be off by 3. The point at 20, 12 is the
        // middle of the original 40 x 24, clear of the area that was filled up.
        QVERIFY2(qAbs(qRed(middle) - 200) <= 3 && qAbs(qGreen(middle) - 40) <= 3 && qAbs(qBlue(middle) - 30) <= 3,
                 qPrintable(QString::number(middle, 16)));

        Edit(IDC_PALETTE_FILE)->setText(In(QStringLiteral("absent.pal")));
        dialog_->OnGenerate();
        QCOMPARE(services_->messages.size(), 1);  // only the palette notice
        QCOMPARE(ReadFile(In(QStringLiteral("red.xqi"))), original);
        // The output gets another name because the usual one is the file that was opened. Only the
        // first 8 bytes, the marker and the size, are compared, as the pixels have been decoded
        // and coded a second time.
        QCOMPARE(ReadFile(In(QStringLiteral("red-copy.xqi"))).mid(0, 8), original.mid(0, 8));
    }

    void damagedXqiFileIsReportedWithItsOffset() {
        QImage grey(16, 16, QImage::Format_RGB32);
        grey.fill(QColor(128, 128, 128));
        grey.save(In(QStringLiteral("grey.bmp")));
        QCOMPARE(RunCli({"convert", "grey.bmp"}, folder_->path()), 0);
        QByteArray stream = ReadFile(In(QStringLiteral("grey.xqi")));
        // The whole stream of this flat picture is 22 bytes, so taking off 3 leaves 19, one less
        // than the least its size can need.
        stream.chop(3);
        WriteFile(In(QStringLiteral("cut.xqi")), stream);
        dialog_->LoadPicture(In(QStringLiteral("cut.xqi")));
        QVERIFY(!dialog_->HasPicture());
        QCOMPARE(services_->messages.size(), 1);
        // Cut short in the words the picture readers use, at the byte where it
        // ends, and here shorter than any stream of its size can be.
        QCOMPARE(services_->messages[0].text,
                 QStringLiteral("File is cut short: the stream ends at byte 19; a 16 x 16 picture needs at least 20 bytes"));
    }

    // Only a regular file is read, and a FIFO nobody writes is refused at
    // once. Read permission is checked as nobody, as root has it.
    void paletteProblemsAreReportedWithoutIconAndGenerateGoesOn() {
        std::filesystem::permissions(folder_->path().toStdString(), std::filesystem::perms(0777));  // nobody writes grey.xqi
        dialog_->LoadPicture(SavePicture(QStringLiteral("grey.bmp"), 16, 16));
        // One byte short of the 64 a palette takes.
        WriteFile(In(QStringLiteral("short.pal")), QByteArray(63, 'x'));
        WriteFile(In(QStringLiteral("secret.pal")), QByteArray(64, 'x'));
        std::filesystem::permissions(In(QStringLiteral("secret.pal")).toStdString(), std::filesystem::perms::none);
        QVERIFY(QDir(folder_->path()).mkdir(QStringLiteral("folder.pal")));
        // The other end is never opened, so a plain blocking open for reading would wait for ever
        // and hang the test.
        QCOMPARE(::mkfifo(QFile::encodeName(In(QStringLiteral("fifo.pal"))).constData(), 0666), 0);
        QByteArray longFile(1000, 0);
        // The bytes run 1, 4, 7, 10 and so on, each unlike its neighbours, so that a wrong order
        // or offset in the output shows.
        for (int i = 0; i < longFile.size(); ++i) longFile[i] = char(i * 3 + 1);
        WriteFile(In(QStringLiteral("long.pal")), longFile);
        QByteArray paletteBlock("\x00\x00\x01\xB2", 4);
        for (int word = 0; word < 16; ++word) {
            // The file's bytes are written in groups of four, each group reversed: 1, 4, 7, 10
            // comes out as 10, 7, 4, 1. Of the 1000 bytes only the first 16 groups, 64 bytes, are
            // used.
            for (int byte = 3; byte >= 0; --byte) paletteBlock.append(longFile[4 * word + byte]);
        }
        const QByteArray noPalette("\x00\x00\x01\x01", 4);  // the first slice follows the size

        const struct {
            QString palette;
            bool asNobody;
            QString text;  // empty: no message
        } cases[] = {
            {QString(), false, QStringLiteral("Could not open palette file")},
            {In(QStringLiteral("absent.pal")), false, QStringLiteral("Could not open palette file")},
            {In(QStringLiteral("secret.pal")), true, QStringLiteral("Could not open palette file")},
            {In(QStringLiteral("short.pal")), false, QStringLiteral("Could not read palette file")},
            {In(QStringLiteral("folder.pal")), false, QStringLiteral("Could not read palette file")},
            {In(QStringLiteral("fifo.pal")), false, QStringLiteral("Could not read palette file")},
            {In(QStringLiteral("long.pal")), false, QString()},
        };
        for (const auto& c : cases) {
            services_->messages.clear();
            // The output of the case before is removed, so that what is read below was written by
            // this one.
            QFile::remove(In(QStringLiteral("grey.xqi")));
            Edit(IDC_PALETTE_FILE)->setText(c.palette);
            {
                // The other identity is held only to the end of this block, so the output is read
                // and checked after it has been given up.
                std::optional<ruvelo::testing::AsNobody> nobody;
                if (c.asNobody) nobody.emplace();
                QVERIFY(!nobody || nobody->Ok());
                dialog_->OnGenerate();
            }
            const QByteArray written = ReadFile(In(QStringLiteral("grey.xqi")));
            if (c.text.isEmpty()) {
                QVERIFY2(services_->messages.isEmpty(), qPrintable(c.palette));
                // The 8 bytes of marker and size come first, then the palette block of 4 + 64 = 68
                // bytes, which puts the first slice at byte 76.
                QCOMPARE(written.mid(8, 68), paletteBlock);
                QCOMPARE(written.mid(76, 4), noPalette);
                continue;
            }
            QCOMPARE(services_->messages.size(), 1);
            QCOMPARE(services_->messages[0].text, c.text);
            QCOMPARE(services_->messages[0].icon, MessageIcon::None);
            // A palette that cannot be used does not stop the output: the picture is written
            // without one, with the first slice directly after the 8 bytes of the size.
            QCOMPARE(written.size(), 22);  // no palette block
            QCOMPARE(written.mid(8, 4), noPalette);
        }
    }

    void failedCreateIsAnErrorAndLeavesNoFile() {
        QTemporaryDir gone;
        const QString path = gone.filePath(QStringLiteral("grey.bmp"));
        QImage(16, 16, QImage::Format_RGB32).save(path);
        dialog_->LoadPicture(path);
        // The folder is taken away between loading and generating, so the load succeeds and it is
        // the output that has nowhere to go.
        gone.remove();
        // A usable palette keeps the palette notice away, so the one message counted below is the
        // error itself. The other tests of failing output do the same.
        WriteFile(In(QStringLiteral("p.pal")), QByteArray(64, 'p'));
        Edit(IDC_PALETTE_FILE)->setText(In(QStringLiteral("p.pal")));
        dialog_->OnGenerate();
        QCOMPARE(services_->messages.size(), 1);
        QCOMPARE(services_->messages[0].text, QStringLiteral("Failed to create file"));
        QCOMPARE(services_->messages[0].icon, MessageIcon::Error);
        QCOMPARE(services_->messages[0].details, QStringLiteral("No such file or directory"));
    }

    // A file size limit fails the writes as a full disk would.
    void failedWriteIsAnErrorAndKeepsTheEarlierFile() {
        SaveNoise(In(QStringLiteral("noise.bmp")));
        WriteFile(In(QStringLiteral("noise.xqi")), "earlier");
        WriteFile(In(QStringLiteral("p.pal")), QByteArray(64, 'p'));
        dialog_->LoadPicture(In(QStringLiteral("noise.bmp")));
        // The end of the slider marked High, which keeps the most of the noise and so makes the
        // output large.
        Slider(IDC_QUALITY)->setValue(2);
        Edit(IDC_PALETTE_FILE)->setText(In(QStringLiteral("p.pal")));

        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        // A write past the limit raises SIGXFSZ, which ends the process by default. With the
        // signal ignored, the write fails with an error that the program can report.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        // Below the coded size of the noise, so the limit is reached while the output is being
        // written. Only the soft limit is lowered, because a hard one could not be raised again
        // without privilege.
        limited.rlim_cur = 100000;
        ::setrlimit(RLIMIT_FSIZE, &limited);
        dialog_->OnGenerate();
        ::setrlimit(RLIMIT_FSIZE, &saved);
        // Limit and handler are back before the first check, as a failed check returns at once and
        // would leave them in force for the tests that follow.
        std::signal(SIGXFSZ, previousHandler);

        QCOMPARE(services_->messages.size(), 1);
        QCOMPARE(services_->messages[0].text, QStringLiteral("Failed to write file"));
        QCOMPARE(services_->messages[0].icon, MessageIcon::Error);
        QCOMPARE(ReadFile(In(QStringLiteral("noise.xqi"))), QByteArray("earlier"));
        // Hidden files are listed too, so a temporary file left by the failed write would show.
        QCOMPARE(QDir(folder_->path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"noise.bmp", "noise.xqi", "p.pal"}));
    }

    // What stands where Generate writes, or a folder it may not write into.
    // Copies of /dev/full, so that a fault renaming over the target
    // replaces a copy, not the machine's own.
    void generateFailuresAreErrorsAndLeaveTheFolderAsItWas() {
        std::filesystem::permissions(folder_->path().toStdString(), std::filesystem::perms(0755));  // nobody may go in
        WriteFile(In(QStringLiteral("p.pal")), QByteArray(64, 'p'));
        const struct {
            QString name;
            std::function<bool(const std::filesystem::path&)> prepare;  // given the picture's folder
            bool asNobody;
            QString text;
            QString details;
        } cases[] = {
            {QStringLiteral("folder in the way"),
             [](const std::filesystem::path& folder) { return std::filesystem::create_directory(folder / "grey.xqi"); },
             false, QStringLiteral("Failed to create file"), QStringLiteral("Is a directory")},
            {QStringLiteral("read-only folder"),
             [](const std::filesystem::path& folder) {
                 // The folder can still be entered and read but not written to. Root would not be
                 // held back by this, which is why the case runs as nobody.
                 std::filesystem::permissions(folder, std::filesystem::perms(0555));
                 return true;
             },
             true, QStringLiteral("Failed to create file"), QStringLiteral("Permission denied")},
            {QStringLiteral("link to a full device"),
             [](const std::filesystem::path& folder) {
                 if (!ruvelo::testing::MakeDeviceCopy(folder / "full", "/dev/full")) return false;
                 // The link is relative, so it leads to the device copy beside it.
                 std::filesystem::create_symlink("full", folder / "grey.xqi");
                 return true;
             },
             false, QStringLiteral("Failed to write file"), QStringLiteral("No space left on device")},
        };
        for (const auto& c : cases) {
            const QString folder = In(c.name);
            QVERIFY(QDir().mkdir(folder));
            QImage(16, 16, QImage::Format_RGB32).save(folder + QStringLiteral("/grey.bmp"));
            dialog_->LoadPicture(folder + QStringLiteral("/grey.bmp"));
            Edit(IDC_PALETTE_FILE)->setText(In(QStringLiteral("p.pal")));
            // The case is set up only after the picture was loaded from the folder. Where the
            // machine does not allow the setup, the rest of the test is skipped and the system's
            // reason is given.
            if (!c.prepare(folder.toStdString())) QSKIP(qPrintable(c.name + ": " + std::strerror(errno)));
            // Listed once the obstacle is in place, so that it belongs to the expected state. The
            // System flag is needed to have the device copy in the list.
            const QStringList before = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
            services_->messages.clear();
            {
                std::optional<ruvelo::testing::AsNobody> nobody;
                if (c.asNobody) nobody.emplace();
                QVERIFY(!nobody || nobody->Ok());
                dialog_->OnGenerate();
            }
            QCOMPARE(services_->messages.size(), 1);
            QCOMPARE(services_->messages[0].text, c.text);
            QCOMPARE(services_->messages[0].icon, MessageIcon::Error);
            QCOMPARE(services_->messages[0].details, c.details);
            // Done before the remaining checks, so that a failed one does not leave a folder whose
            // files cannot be removed.
            std::filesystem::permissions(folder.toStdString(), std::filesystem::perms(0755));  // to be cleaned up
            QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System), before);
            // In the case of the link, the link itself has to survive and not be replaced by a
            // regular file; the list of names alone would not show the difference. The other cases
            // have none.
            QVERIFY2(QFileInfo(folder + QStringLiteral("/grey.xqi")).isSymLink() == c.name.startsWith("link"),
                     qPrintable(c.name));
        }
    }

    // A tmpfs of 64 KiB; the noise codes to some 280 KB. The picture on it
    // is a link to one outside, so that Generate writes beside it there.
    void fullDiskIsAnErrorAndKeepsTheEarlierFile() {
        const ruvelo::testing::SmallDisk disk(64 * 1024);
        // Making the disk can be refused by the machine; the test is then skipped with the reason
        // and does not fail.
        if (disk.Path().empty()) QSKIP(qPrintable(QStringLiteral("no small disk to fill: ") + disk.WhyNot().c_str()));
        // Uncompressed, the picture takes 512 x 512 x 3 bytes, about 786 KB, so it could not lie
        // on the small disk itself.
        SaveNoise(In(QStringLiteral("noise.bmp")));
        std::filesystem::create_symlink(In(QStringLiteral("noise.bmp")).toStdString(), disk.Path() / "noise.bmp");
        const QString onDisk = QString::fromStdString(disk.Path().string());
        // The earlier output of 20000 bytes fits on the disk, and what is left of the 65536 is far
        // too little for the new one. Its pattern of bytes shows whether it was touched.
        QByteArray earlier(20000, 0);
        for (int i = 0; i < earlier.size(); ++i) earlier[i] = char(i * 7);
        WriteFile(onDisk + QStringLiteral("/noise.xqi"), earlier);
        WriteFile(In(QStringLiteral("p.pal")), QByteArray(64, 'p'));
        dialog_->LoadPicture(onDisk + QStringLiteral("/noise.bmp"));
        Slider(IDC_BRIGHTNESS)->setValue(10);
        Edit(IDC_PALETTE_FILE)->setText(In(QStringLiteral("p.pal")));
        dialog_->OnGenerate();
        QCOMPARE(services_->messages.size(), 1);
        QCOMPARE(services_->messages[0].text, QStringLiteral("Failed to write file"));
        QCOMPARE(services_->messages[0].icon, MessageIcon::Error);
        QCOMPARE(services_->messages[0].details, QStringLiteral("No space left on device"));
        QVERIFY(ReadFile(onDisk + QStringLiteral("/noise.xqi")) == earlier);
        // Only the link and the earlier output may be left: a partly written file would show here,
        // as hidden ones are listed too.
        QCOMPARE(QDir(onDisk).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 (QStringList{"noise.bmp", "noise.xqi"}));
    }

    void browseShowsTheChosenPathAndReadsNothing() {
        // The folder does not exist, so a path that is taken without a message shows that the file
        // was not opened.
        services_->answers.enqueue(QStringLiteral("/nowhere/night.pal"));
        dialog_->OnBrowsePalette();
        QCOMPARE(Edit(IDC_PALETTE_FILE)->text(), QStringLiteral("/nowhere/night.pal"));
        QCOMPARE(dialog_->m_strPaletteFile, QStringLiteral("/nowhere/night.pal"));
        QVERIFY(services_->filters.back().contains(QStringLiteral("*.pal")));
        // Cancelling keeps the path from before, in the field as well as on a second visit to the
        // dialog.
        services_->answers.enqueue(std::nullopt);
        dialog_->OnBrowsePalette();
        QCOMPARE(Edit(IDC_PALETTE_FILE)->text(), QStringLiteral("/nowhere/night.pal"));
        QVERIFY(services_->messages.isEmpty());
    }

    // Open picture starts where the last picture was, Browse... where the
    // palette file in the field is; both in the current folder at first.
    void fileDialogsStartInTheFolderOfTheCurrentFile() {
        QVERIFY(QDir(folder_->path()).mkdir(QStringLiteral("pictures")));
        const QString picture = SavePicture(QStringLiteral("pictures/grey.bmp"), 16, 16);
        services_->answers.enqueue(picture);
        dialog_->OnOpenPicture();
        services_->answers.enqueue(std::nullopt);
        dialog_->OnOpenPicture();
        services_->answers.enqueue(std::nullopt);
        dialog_->OnBrowsePalette();
        Edit(IDC_PALETTE_FILE)->setText(In(QStringLiteral("palettes/night.pal")));  // typed, not yet taken
        services_->answers.enqueue(std::nullopt);
        dialog_->OnBrowsePalette();
        // The four requests in order: Open with no picture yet, Open after one was loaded,
        // Browse... with an empty field, and Browse... with a typed path. An empty string stands
        // for the current folder, and the folder of the typed path is passed on although it does
        // not exist.
        QCOMPARE(services_->folders, (QStringList{QString(), In(QStringLiteral("pictures")), QString(), In(QStringLiteral("palettes"))}));
    }

    void previewFillsTheAreaWithWholePixels() {
        // Two pixels of unlike colours, each of which has to fill one half of the drawn picture.
        QImage picture(2, 1, QImage::Format_RGB32);
        picture.setPixel(0, 0, qRgb(255, 0, 0));
        picture.setPixel(1, 0, qRgb(0, 0, 255));
        picture.save(In(QStringLiteral("two.bmp")));
        dialog_->LoadPicture(In(QStringLiteral("two.bmp")));
        QImage shown(dialog_->size(), QImage::Format_RGB32);
        dialog_->render(&shown);
        const QRect area = dialog_->PreviewArea();
        // QRect's right() and bottom() name the last pixel inside, so 1 is added to give the edges
        // just past it. The picture is twice as wide as it is high, and the next check holds it to
        // the full width of the area.
        const QRect drawn = FitPreviewRect(area.left(), area.top(), area.right() + 1, area.bottom() + 1, 2, 1);
        QCOMPARE(drawn.width(), area.width());
        const int dpr = 1;
        const int middleY = (drawn.top() + drawn.height() / 2) * dpr;
        QCOMPARE(shown.pixel((drawn.left() + 1) * dpr, middleY), qRgb(255, 0, 0));
        // Read one pixel to either side of the middle: smooth scaling would mix red and blue
        // there, while whole pixels keep each colour pure up to the border.
        QCOMPARE(shown.pixel((drawn.left() + drawn.width() / 2 - 1) * dpr, middleY), qRgb(255, 0, 0));
        QCOMPARE(shown.pixel((drawn.left() + drawn.width() / 2 + 1) * dpr, middleY), qRgb(0, 0, 255));
        QCOMPARE(shown.pixel((drawn.right() - 1) * dpr, middleY), qRgb(0, 0, 255));
    }
};

// Makes the main() that starts a QApplication and runs the private slots. The generated code is
// included after it because the class with Q_OBJECT is defined in a source file, not in a header.
QTEST_MAIN(ConverterDlgTest)
#include "converter_dlg_test.moc"
