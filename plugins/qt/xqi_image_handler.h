// Qt image handler for XQI: reads a whole XQI stream from its device through the decoder into a QImage.
#pragma once

#include <QImageIOHandler>
#include <QSize>

namespace ruvelo {

class XqiImageHandler final : public QImageIOHandler {
public:
    // Whether `device` starts with an XQI size header; peeks, reads nothing.
    static bool CanRead(QIODevice* device);

    bool canRead() const override;
    // A damaged stream gives false and a warning naming the file and the
    // decoder's reason; a picture beyond QImageReader's allocation limit is
    // refused by its header, before the stream is read. With a ScaledSize
    // at most 1/8 of the picture's, it is made from the picture at 1/8 (the
    // blocks' DC terms) and scaled smoothly to the size asked for.
    bool read(QImage* image) override;
    // Size, read from the header alone, ImageFormat and ScaledSize.
    QVariant option(ImageOption option) const override;
    void setOption(ImageOption option, const QVariant& value) override;
    bool supportsOption(ImageOption option) const override;

private:
    QSize scaledSize_;  // empty: the picture's own size
};

}  // namespace ruvelo
