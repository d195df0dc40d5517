// libFuzzer target: the Qt image handler on any bytes must recognise them without reading, then read or refuse
// them as the decoder does, never crash, hang or overrun.
#include <QBuffer>
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "decoder/xqi_decoder.h"
#include "plugins/qt/xqi_image_handler.h"

namespace {

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const QtMessageHandler previous = qInstallMessageHandler(Quiet);
    (void)previous;
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    ruvelo::XqiImageHandler handler;
    handler.setDevice(&buffer);

    const bool recognised = handler.canRead();
    const QSize told = handler.option(QImageIOHandler::Size).toSize();
    if (buffer.pos() != 0) std::abort();
    QImage image;
    const bool read = handler.read(&image);

    const ruvelo::Result<ruvelo::DecodedXqi> decoded = ruvelo::DecodeXqi({data, size});
    if (read != decoded.Ok() || read != !image.isNull()) std::abort();
    if (read) {
        const QSize expected(decoded->planes.width, decoded->planes.height);
        if (!recognised || image.size() != expected || told != expected) std::abort();
    }
    return 0;
}
