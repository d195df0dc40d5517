// Open picture and the preview: loading a file into the dialog and drawing it in the Preview box.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QPainter>

#include "app/converter_dlg.h"
#include "app/file_drop.h"
#include "app/fit_preview_rect.h"
#include "app/load_error_text.h"
#include "app/wait_cursor.h"

namespace ruvelo::app {

void CConverterDlg::OnOpenPicture() {
    const std::optional<QString> path = m_services.GetOpenFileName(
        this, tr("Picture files (*.gif *.bmp *.jpg *.jpeg *.png *.xqi)"), FolderOf(m_strPicturePath));
    if (!path) return;
    LoadPicture(*path);
}

void CConverterDlg::LoadPicture(const QString& path) {
    m_previewImage = QImage();
    m_pPicture.reset();
    m_strPicturePath = path;
    const auto load = [&](const PictureOpenOptions& options) {
        PictureLoadResult result;
        try {
            const WaitCursor busy;  // a very large picture takes seconds
            result = LoadPictureFile(QFile::encodeName(path).toStdString(), options);
        } catch (const std::bad_alloc&) {
            result.failure.error = "Not enough memory for the picture";
        }
        return result;
    };
    PictureLoadResult result = load({});
    if (const std::optional<OversizedPicture> oversized = result.failure.oversized) {
        // The question is about this file: the previous picture and its
        // numbers are gone from the screen before it is asked.
        SetInformation({}, {}, {}, {});
        repaint();
        const QString question = tr("The picture is %1 x %2 pixels; XQI holds at most %3 x %4. Scale it down to %5 x %6?")
                                     .arg(oversized->size.width).arg(oversized->size.height)
                                     .arg(kMaxXqiWidth).arg(kMaxXqiHeight)
                                     .arg(oversized->fitted.width).arg(oversized->fitted.height);
        // No leaves the dialog as after a failed load, without a box to say
        // what the user has just answered.
        if (!m_services.AskYesNo(this, question)) return;
        PictureOpenOptions fit;
        fit.fit = kXqiBox;
        result = load(fit);
    }
    if (!result.picture) {
        // Nothing of the previous picture stays on screen behind the box.
        SetInformation({}, {}, {}, {});
        // The picture layer's sentence, the system's reason included; the
        // generic text remains for a refusal that somehow gives none.
        const LoadErrorSources sources{[&] { return QString::fromStdString(result.failure.error); },
                                       [](std::int32_t) { return std::optional<QString>(); }};
        Message(FormatLoadError(kDecoderFailure, sources), MessageIcon::Error);
        return;
    }
    m_pPicture = std::move(result.picture);
    const PictureInfo& info = m_pPicture->info;
    BgrPixels& pixels = m_pPicture->pixels;
    m_previewImage = QImage(pixels.pixels.data(), pixels.width, pixels.height, 3 * pixels.width, QImage::Format_BGR888);
    SetInformation(InfoText(info.width), InfoText(info.height), InfoText(info.planes), InfoText(info.bitsPerPixel));
}

void CConverterDlg::SetInformation(const QString& width, const QString& height, const QString& planes,
                                   const QString& bpp) {
    // What the user set but no transfer has taken yet (a Quality position, a
    // typed palette path) would be lost to the transfer back.
    UpdateData(true);
    m_strWidth = width;
    m_strHeight = height;
    m_strPlanes = planes;
    m_strBpp = bpp;
    UpdateData(false);
    update();
    m_previewSurface->update();
}

QRect CConverterDlg::PreviewArea() const {
    // Centred inside the frame whichever way the style places the title.
    const QWidget* box = GetDlgItem(IDC_PREVIEW);
    return box->contentsRect().translated(box->pos()).adjusted(12, 12, -12, -12);
}

void CConverterDlg::OnPaint(QPainter& painter) {
    if (!m_pPicture) return;
    const QRect area = PreviewArea();
    // The pixels' sides: for a picture scaled to fit, the fields show the file's own.
    const int width = m_previewImage.width();
    const int height = m_previewImage.height();
    if (width <= 0 || height <= 0) return;
    const QRect destination =
        FitPreviewRect(area.left(), area.top(), area.right() + 1, area.bottom() + 1, width, height);
    // Whole pixels only: rows and columns are dropped or repeated, never blended.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(destination, m_previewImage, QRect(0, 0, width, height));
}

void CConverterDlg::dragEnterEvent(QDragEnterEvent* event) { AcceptFileCopy(event); }

void CConverterDlg::dragMoveEvent(QDragMoveEvent* event) { AcceptFileCopy(event); }

void CConverterDlg::dropEvent(QDropEvent* event) {
    if (AcceptFileCopy(event)) LoadPicture(*DroppedLocalFile(event->mimeData()));
}

}  // namespace ruvelo::app
