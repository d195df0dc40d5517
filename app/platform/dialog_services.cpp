#include "dialog_services.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace ruvelo::app {

void QtDialogServices::MessageBox(QWidget* owner, const QString& text, MessageIcon icon, const QString& details) {
    QMessageBox box(icon == MessageIcon::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                    QCoreApplication::applicationName(), text, QMessageBox::Ok, owner);
    if (!details.isEmpty()) box.setInformativeText(details);
    box.exec();
}

std::optional<QString> QtDialogServices::GetOpenFileName(QWidget* owner, const QString& filter) {
    const QString path = QFileDialog::getOpenFileName(owner, QString(), QString(), filter);
    if (path.isEmpty()) return std::nullopt;
    return path;
}

}  // namespace ruvelo::app
