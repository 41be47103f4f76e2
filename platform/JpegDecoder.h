#pragma once
// JPEG decoding over libjpeg, at full size with the library's default settings.
// Errors of the library come back as Exception with the library's own text; its
// warnings (corrupt but readable data) do not fail. Greyscale and CMYK/YCCK pictures
// come out as RGB colour, like every other.

#include <QByteArray>
#include <QImage>
#include <QString>

// Format_RGB888, width x height of the frame.
QImage DecodeJpeg(const QByteArray& data);

// A file that cannot be read throws EInOutError.
QImage DecodeJpegFile(const QString& path);
