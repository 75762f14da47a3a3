#pragma once

#include <QByteArray>
#include <QString>

class QIODevice;

// Whether bytes are an image by their content rather than by a name: a JPEG, PNG, WebP or TIFF
// signature, and a header that Qt's image reader accepts. Only the header is read, never the pixels.
// Safe to call on any thread.
namespace ImageContent {

// "jpeg", "png", "webp" or "tiff" by the signature the bytes start with; empty for any other.
QByteArray formatOf(const QByteArray& head);

// Empty when the device holds such an image from its current position on; else why it does not. The
// device's position is left wherever the reader left it.
QString problemOf(QIODevice& device);

} // namespace ImageContent
