#include "window/LampFile.h"

#include "platform/Exceptions.h"

#include <QByteArray>
#include <QFile>

namespace kalvix {

namespace {
constexpr qsizetype bitmapFileHeaderSize = 14;
}

QImage loadLampFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError("Cannot open file " + fileName.toStdString());
    const QByteArray data = file.readAll();
    if (data.isEmpty())
        return QImage();
    if (data.size() < bitmapFileHeaderSize)
        throw EReadError("Stream read error");
    QImage image;
    if (!data.startsWith("BM") || !image.loadFromData(data, "BMP"))
        throw EInvalidGraphic("Bitmap image is not valid");
    return image;
}

} // namespace kalvix
