// Qt image format plugin for XQI: hands Qt programs a reading handler for the "xqi" format.
#pragma once

#include <QImageIOPlugin>

namespace ruvelo {

class XqiImagePlugin final : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "xqi.json")

public:
    // CanRead for the "xqi" format, or for a device that starts as an XQI stream; never CanWrite.
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
    QImageIOHandler* create(QIODevice* device, const QByteArray& format) const override;
};

}  // namespace ruvelo
