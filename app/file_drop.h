// File drops: a local file taken as a copy, onto the dialog or the palette field.
#pragma once

#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <optional>

namespace ruvelo::app {

// The path of the first item a drag carries when that is a local file and
// not a folder, or nothing. Only one picture or palette is open at a time:
// the items after the first are left alone.
std::optional<QString> DroppedLocalFile(const QMimeData* data);

// Accepts a drag that DroppedLocalFile takes as a copy, and refuses any
// other while it is dragged, so the pointer says so before the drop. A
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
