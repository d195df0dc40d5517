// File drops: one local file taken as a copy, onto the dialog or the palette field.
#pragma once

#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <optional>

namespace ruvelo::app {

// The path of the one local file a drag carries, or nothing.
std::optional<QString> DroppedLocalFile(const QMimeData* data);

// Accepts a drag of one local file as a copy, and refuses any other. A
// source told Move may delete or move the user's file.
bool AcceptFileCopy(QDropEvent* event);

// A line edit that takes a dropped local file as its path, and refuses
// every other drop (a file manager's URL text would name no file).
class FileDropEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

}  // namespace ruvelo::app
