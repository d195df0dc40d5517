/*
 * Filters drags down to one local file offered as a copy. Enter, move and drop all go through
 * AcceptFileCopy, so the pointer feedback and the final drop follow the same rule.
 */
#include "app/file_drop.h"

#include <QFileInfo>

namespace ruvelo::app {

std::optional<QString> DroppedLocalFile(const QMimeData* data) {
    const QList<QUrl> urls = data->urls();
    if (urls.isEmpty() || !urls.front().isLocalFile()) return std::nullopt;
    const QString path = urls.front().toLocalFile();
    // A file that is not there yet passes: opening it says why it fails.
    if (QFileInfo(path).isDir()) return std::nullopt;
    return path;
}

bool AcceptFileCopy(QDropEvent* event) {
    if (!DroppedLocalFile(event->mimeData()) || !(event->possibleActions() & Qt::CopyAction)) {
        event->ignore();
        return false;
    }
    // Set before accepting, since the proposed action may be a move.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

void FileDropEdit::dragEnterEvent(QDragEnterEvent* event) { AcceptFileCopy(event); }

void FileDropEdit::dragMoveEvent(QDragMoveEvent* event) { AcceptFileCopy(event); }

void FileDropEdit::dropEvent(QDropEvent* event) {
    // The path is dereferenced only after AcceptFileCopy has found one.
    if (AcceptFileCopy(event)) setText(*DroppedLocalFile(event->mimeData()));
}

}  // namespace ruvelo::app
