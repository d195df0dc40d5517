/*
 * Carries out the dialog-service calls with Qt's own modal boxes and file chooser, each of which
 * returns only once the user has answered.
 */
#include "app/platform/dialog_services.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace ruvelo::app {

// A relative path is resolved against the current folder; the file itself need not exist.
QString FolderOf(const QString& path) { return path.isEmpty() ? QString() : QFileInfo(path).absolutePath(); }

void QtDialogServices::MessageBox(QWidget* owner, const QString& text, MessageIcon icon, const QString& details) {
    QMessageBox box(icon == MessageIcon::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                    QCoreApplication::applicationName(), text, QMessageBox::Ok, owner);
    if (!details.isEmpty()) box.setInformativeText(details);
    box.exec();
}

bool QtDialogServices::AskYesNo(QWidget* owner, const QString& text) {
    // Escape counts as No, so dismissing the question never reads as consent.
    return QMessageBox::question(owner, QCoreApplication::applicationName(), text,
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

std::optional<QString> QtDialogServices::GetOpenFileName(QWidget* owner, const QString& filter, const QString& folder) {
    const QString path = QFileDialog::getOpenFileName(owner, QString(), folder, filter);
    // Qt reports a cancelled chooser as a null string.
    if (path.isEmpty()) return std::nullopt;
    return path;
}

}  // namespace ruvelo::app
