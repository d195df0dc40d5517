#include "about_dlg.h"

#include <QLabel>
#include <QPushButton>

#include "platform/dialog_units.h"

namespace ruvelo::app {

CAboutDlg::CAboutDlg(const QIcon& icon, QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("About Ruvelo"));
    const DialogUnits units(font());
    setFixedSize(units.X(235), units.Y(55));

    auto* picture = new QLabel(this);
    picture->setPixmap(icon.pixmap(32, 32));
    picture->setGeometry(units.MapDialogRect(11, 12, 20, 20).adjusted(0, 0, 12, 12));
    auto* name = new QLabel(tr("Ruvelo Version 1.1"), this);
    name->setTextFormat(Qt::PlainText);
    name->setGeometry(units.MapDialogRect(40, 10, 119, 8));
    auto* ok = new QPushButton(tr("OK"), this);
    ok->setDefault(true);
    ok->setGeometry(units.MapDialogRect(178, 7, 50, 14));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    (new QLabel(tr("Converts GIF, BMP and JPEG pictures to XQI files."), this))
        ->setGeometry(units.MapDialogRect(40, 25, 154, 8));
    (new QLabel(tr("Made by the Ruvelo team."), this))->setGeometry(units.MapDialogRect(40, 39, 164, 10));
    ok->setFocus();
}

}  // namespace ruvelo::app
