#pragma once

// Plain pictures for tests that store or show images (Qt Gui).

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

namespace support {

// A JPEG of one colour.
inline QByteArray plainJpeg(const QColor& colour, const QSize& size, int quality) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return bytes;
}

} // namespace support
