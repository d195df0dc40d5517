// Qt image handler for XQI: reads a whole XQI stream from its device through the decoder into a QImage.
#pragma once

#include <QImageIOHandler>

namespace ruvelo {

class XqiImageHandler final : public QImageIOHandler {
public:
    // Whether `device` starts with an XQI size header; peeks, reads nothing.
    static bool CanRead(QIODevice* device);

    bool canRead() const override;
    // A damaged stream gives false and a warning naming the file and the decoder's reason.
    bool read(QImage* image) override;
    // Size, read from the header alone, and ImageFormat.
    QVariant option(ImageOption option) const override;
    bool supportsOption(ImageOption option) const override;
};

}  // namespace ruvelo
