// Open picture and the preview: loading a file into the dialog and drawing it in the Preview box.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>

#include "converter_dlg.h"
#include "fit_preview_rect.h"
#include "load_error_text.h"
#include "picture/picture_file.h"

namespace ruvelo::app {

void CConverterDlg::OnOpenPicture() {
    const std::optional<QString> path =
        m_services.GetOpenFileName(this, tr("Picture files (*.gif *.bmp *.jpg *.jpeg *.png *.xqi)"));
    if (!path) return;
    LoadPicture(*path);
}

void CConverterDlg::LoadPicture(const QString& path) {
    m_pPicture.reset();
    m_strPicturePath = path;
    PictureLoadResult result = LoadPictureFile(path);
    if (!result.picture) {
        // Nothing of the previous picture stays on screen behind the box.
        SetInformation({}, {}, {}, {});
        const std::int32_t code =
            result.systemError != 0 ? FailureCodeFromErrno(result.systemError) : kDecoderFailure;
        const LoadErrorSources sources{[&] { return result.error; }, SystemErrorText};
        Message(FormatLoadError(code, sources), MessageIcon::Error);
        return;
    }
    const PictureInfo& info = result.picture->info;
    m_pPicture = std::move(result.picture->image);
    SetInformation(InfoText(info.width), InfoText(info.height), InfoText(info.planes), InfoText(info.bitsPerPixel));
}

void CConverterDlg::SetInformation(const QString& width, const QString& height, const QString& planes,
                                   const QString& bpp) {
    m_strWidth = width;
    m_strHeight = height;
    m_strPlanes = planes;
    m_strBpp = bpp;
    UpdateData(false);
    update();
    m_previewSurface->update();
}

QRect CConverterDlg::PreviewArea() const {
    const QRect box = GetDlgItem(IDC_PREVIEW)->geometry();
    // As left, top, right, bottom with right and bottom exclusive.
    return QRect(QPoint(box.x() + 16, box.y() + 16 + 4), QPoint(box.x() + box.width() - 16 - 1, box.y() + box.height() - 16 + 4 - 1));
}

void CConverterDlg::OnPaint(QPainter& painter) {
    if (!m_pPicture) return;
    const QRect area = PreviewArea();
    const int width = int(Atol(m_strWidth));
    const int height = int(Atol(m_strHeight));
    if (width <= 0 || height <= 0) return;
    const QRect destination =
        FitPreviewRect(area.left(), area.top(), area.right() + 1, area.bottom() + 1, width, height);
    // Whole pixels only: rows and columns are dropped or repeated, never blended.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(destination, *m_pPicture, QRect(0, 0, width, height));
}

void CConverterDlg::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() == 1 && urls.front().isLocalFile()) event->acceptProposedAction();
}

void CConverterDlg::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile()) return;
    event->acceptProposedAction();
    LoadPicture(urls.front().toLocalFile());
}

}  // namespace ruvelo::app
