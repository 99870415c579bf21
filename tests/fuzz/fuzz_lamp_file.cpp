// Lamp-file decoding: any bytes give a picture or one of the three failures,
// never a crash, and a picture only from what the bitmap reader itself accepts.
#include "platform/Exceptions.h"
#include "window/LampFile.h"

#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const QImage picture = kalvix::decodeLampFile(bytes);
        if (size == 0 ? !picture.isNull() : picture.isNull())
            std::abort();
        if (size > 0 && (!bytes.startsWith("BM") || picture != QImage::fromData(bytes, "BMP")))
            std::abort();
    } catch (const kalvix::EReadError& e) {
        if (size == 0 || size >= 14 || e.message() != "Stream read error")
            std::abort();
    } catch (const kalvix::EInvalidGraphic& e) {
        if (size < 14 || e.message() != "Bitmap image is not valid")
            std::abort();
    }
    return 0;
}
