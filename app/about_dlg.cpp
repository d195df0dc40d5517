#include "app/about_dlg.h"

#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "app/platform/dialog_units.h"

namespace ruvelo::app {

CAboutDlg::CAboutDlg(const QIcon& icon, QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("About Ruvelo"));
    const DialogUnits units(font());

    auto* picture = new QLabel(this);
    picture->setPixmap(icon.pixmap(32, 32));
    picture->setGeometry(units.MapDialogRect(11, 12, 20, 20).adjusted(0, 0, 12, 12));
    // The template's widths were made for a narrower font: a label grows to
    // its text, and the box with it.
    int right = units.X(235 - 7);
    auto label = [&](const QString& text, int x, int y, int w, int h) {
        auto* widget = new QLabel(text, this);
        QRect rect = units.MapDialogRect(x, y, w, h);
        rect.setSize(rect.size().expandedTo(widget->sizeHint()));
        widget->setGeometry(rect);
        right = std::max(right, rect.x() + rect.width());
        return widget;
    };
    label(tr("Ruvelo Version %1").arg(QStringLiteral(RUVELO_VERSION)), 40, 10, 119, 8)->setTextFormat(Qt::PlainText);
    auto* ok = new QPushButton(tr("OK"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    label(tr("Converts GIF, BMP, JPEG and PNG pictures to XQI files."), 40, 25, 154, 8);
    label(tr("Made by the Ruvelo team."), 40, 39, 164, 10);
    // OK keeps its margin to the right edge.
    const QRect okRect = units.MapDialogRect(178, 7, 50, 14);
    ok->setGeometry(okRect.translated(right - okRect.x() - okRect.width(), 0));
    setFixedSize(right + units.X(7), units.Y(55));
    ok->setFocus();
}

}  // namespace ruvelo::app
