// Generate and Browse...: the loaded picture to an XQI file beside it, and the choice of a palette file.
#include "app/converter_dlg.h"
#include "encoder/brightness.h"
#include "io/output_path.h"
#include "io/palette_file.h"
#include "io/xqi_file.h"
#include "picture/memory_picture_reader.h"
#include "picture/stretched_bands.h"
#include "app/quantiser_value.h"
#include "app/wait_cursor.h"

namespace ruvelo::app {
namespace {

std::filesystem::path ToPath(const QString& text) { return std::filesystem::path(text.toStdString()); }

// Beside the picture; an XQI file opened as the picture is kept, and its
// new version goes beside it as NAME-copy.xqi.
std::filesystem::path GeneratedPath(const std::filesystem::path& picture) {
    const std::filesystem::path output = MakeOutputPath(picture);
    if (output != picture) return output;
    return picture.parent_path() / (picture.stem().string() + "-copy.xqi");
}

}  // namespace

void CConverterDlg::OnGenerate() {
    // The pixels' sides: for a picture scaled to fit, the fields show the file's own.
    const long width = m_pPicture ? m_pPicture->pixels.width : Atol(m_strWidth);
    const long height = m_pPicture ? m_pPicture->pixels.height : Atol(m_strHeight);

    // The controls come first, so a palette path typed into the field is
    // the one this Generate reads.
    UpdateData(true);
    std::optional<Palette> palette;
    const PaletteReadResult read = ReadPaletteFile(ToPath(m_strPaletteFile));
    switch (read.status) {
    case PaletteReadResult::Status::Ok: palette = read.words; break;
    case PaletteReadResult::Status::CannotOpen: Message(tr("Could not open palette file"), MessageIcon::None); break;
    case PaletteReadResult::Status::CannotRead: Message(tr("Could not read palette file"), MessageIcon::None); break;
    }

    if (!m_pPicture || !FitsXqiFormat(width, height)) {
        Message(tr("Picture is too large for an XQI file"), MessageIcon::Error,
                tr("It is %1 x %2 pixels; an XQI file holds at most %3 x %4.")
                    .arg(width).arg(height).arg(kMaxXqiWidth).arg(kMaxXqiHeight));
        return;
    }

    XqiWriteResult written;
    {
        const WaitCursor busy;
        try {
            MemoryPictureReader reader(m_pPicture->pixels, m_pPicture->info.bitsPerPixel);
            StretchedBands bands(reader);
            const XqiSettings settings{.quantiser = QuantiserValue,
                                       .divisor = BrightnessDivisor(m_nBrightness),
                                       .palette = palette ? &*palette : nullptr};
            written = WriteXqiFile(GeneratedPath(ToPath(m_strPicturePath)), bands.Width(), bands.Height(), bands,
                                   settings);
        } catch (const std::bad_alloc&) {
            written.status = XqiWriteResult::Status::OutOfMemory;
        }
    }
    const QString reason = written.error ? QString::fromStdString(written.error.message()) : QString();
    switch (written.status) {
    case XqiWriteResult::Status::Ok: return;
    case XqiWriteResult::Status::OutOfMemory:
    case XqiWriteResult::Status::SourceFailed: return Message(tr("Failed to create bitmap"), MessageIcon::Error);
    case XqiWriteResult::Status::CreateFailed: return Message(tr("Failed to create file"), MessageIcon::Error, reason);
    case XqiWriteResult::Status::WriteFailed: return Message(tr("Failed to write file"), MessageIcon::Error, reason);
    case XqiWriteResult::Status::UnsupportedSize: return Message(tr("Picture is too large for an XQI file"), MessageIcon::Error);
    case XqiWriteResult::Status::Cancelled: return;  // the dialog gives no cancel flag
    case XqiWriteResult::Status::TooLarge: return;   // nor a byte limit
    }
}

void CConverterDlg::OnBrowsePalette() {
    const std::optional<QString> path =
        m_services.GetOpenFileName(nullptr, tr("XQS Palette Files (*.pal)"), FolderOf(m_paletteEdit->text()));
    if (!path) return;
    UpdateData(true);  // so the transfer back keeps a Quality position not yet taken
    m_strPaletteFile = *path;
    UpdateData(false);
}

}  // namespace ruvelo::app
