#include "window/LampFile.h"

#include "platform/Exceptions.h"

#include <QByteArray>
#include <QFile>

#include <cstdint>
#include <cstdlib>

namespace kalvix {

namespace {
constexpr qsizetype bitmapFileHeaderSize = 14;

std::uint32_t little(const QByteArray& data, qsizetype at, int bytes)
{
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | static_cast<std::uint8_t>(data[at + i]);
    return value;
}

// Whether an uncompressed bitmap holds the palette and all the pixel rows its
// header promises.
// The bitmap reader leaves missing rows as they were in memory, so a cut-off
// file would show garbage rather than fail.
bool holdsItsPixels(const QByteArray& data)
{
    if (data.size() < bitmapFileHeaderSize + 16)
        return true; // too short to say: the reader refuses it
    const std::uint32_t pixelsAt = little(data, 10, 4);
    const std::uint32_t infoSize = little(data, 14, 4);
    std::int64_t width = 0, height = 0, bitsPerPixel = 0, compression = 0, colours = 0;
    if (infoSize == 12) {
        width = little(data, 18, 2);
        height = little(data, 20, 2);
        bitsPerPixel = little(data, 24, 2);
    } else if (infoSize >= 40 && data.size() >= 14 + 40) {
        width = static_cast<std::int32_t>(little(data, 18, 4));
        height = static_cast<std::int32_t>(little(data, 22, 4));
        bitsPerPixel = little(data, 28, 2);
        compression = little(data, 30, 4);
        colours = little(data, 46, 4);
    } else {
        return true;
    }
    constexpr std::int64_t uncompressed = 0, bitFields = 3;
    if (compression != uncompressed && compression != bitFields)
        return true;
    // A palette, where there is one, must fit between the headers and the pixels.
    if (bitsPerPixel <= 8) {
        const std::int64_t most = std::int64_t{1} << bitsPerPixel;
        if (colours > most)
            return false;
        const std::int64_t entrySize = infoSize == 12 ? 3 : 4;
        if (14 + std::int64_t(infoSize) + (colours ? colours : most) * entrySize > pixelsAt)
            return false;
    }
    const std::int64_t rowBytes = (std::abs(width) * bitsPerPixel + 31) / 32 * 4;
    return std::int64_t(pixelsAt) + rowBytes * std::abs(height) <= data.size();
}
} // namespace

QImage loadLampFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError("Cannot open file " + fileName.toStdString());
    return decodeLampFile(file.readAll());
}

QImage decodeLampFile(const QByteArray& data)
{
    if (data.isEmpty())
        return QImage();
    if (data.size() < bitmapFileHeaderSize)
        throw EReadError("Stream read error");
    QImage image;
    if (!data.startsWith("BM") || !holdsItsPixels(data) || !image.loadFromData(data, "BMP"))
        throw EInvalidGraphic("Bitmap image is not valid");
    return image;
}

} // namespace kalvix
