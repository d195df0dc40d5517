#include "app/file_drop.h"

namespace ruvelo::app {

std::optional<QString> DroppedLocalFile(const QMimeData* data) {
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile()) return std::nullopt;
    return urls.front().toLocalFile();
}

bool AcceptFileCopy(QDropEvent* event) {
    if (!DroppedLocalFile(event->mimeData()) || !(event->possibleActions() & Qt::CopyAction)) {
        event->ignore();
        return false;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

void FileDropEdit::dragEnterEvent(QDragEnterEvent* event) { AcceptFileCopy(event); }

void FileDropEdit::dragMoveEvent(QDragMoveEvent* event) { AcceptFileCopy(event); }

void FileDropEdit::dropEvent(QDropEvent* event) {
    if (AcceptFileCopy(event)) setText(*DroppedLocalFile(event->mimeData()));
}

}  // namespace ruvelo::app
