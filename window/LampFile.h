// Reading a lamp bitmap file ("lightbulbon.bmp", "lightbulboff.bmp") as the
// window does once at start.
#pragma once

#include <QImage>
#include <QString>

namespace kalvix {

// The picture in a Windows bitmap file; the name is taken as given, so a
// relative one is looked up in the current working directory. A file of zero
// bytes is an empty picture. Raises:
//   EFOpenError     "Cannot open file <name>"    it cannot be opened
//   EReadError      "Stream read error"          shorter than the 14-byte file header
//   EInvalidGraphic "Bitmap image is not valid"  no "BM" signature, or data that
//                                                does not decode
QImage loadLampFile(const QString& fileName);

// The same rules applied to a file's bytes once read.
QImage decodeLampFile(const QByteArray& data);

} // namespace kalvix
