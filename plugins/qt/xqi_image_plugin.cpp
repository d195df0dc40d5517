/*
 * Tells Qt whether a format or device can be read and makes the handler that does the reading. A
 * format name decides by itself; the device is looked into only when none is given.
 */
#include "plugins/qt/xqi_image_plugin.h"

#include "plugins/qt/xqi_image_handler.h"

namespace ruvelo {

QImageIOPlugin::Capabilities XqiImagePlugin::capabilities(QIODevice* device, const QByteArray& format) const {
    if (format == "xqi") return CanRead;
    if (!format.isEmpty() || device == nullptr || !device->isReadable()) return {};
    return XqiImageHandler::CanRead(device) ? CanRead : Capabilities();
}

QImageIOHandler* XqiImagePlugin::create(QIODevice* device, const QByteArray& format) const {
    auto* handler = new XqiImageHandler;
    handler->setDevice(device);
    handler->setFormat(format.isEmpty() ? QByteArray("xqi") : format);
    return handler;
}

}  // namespace ruvelo
