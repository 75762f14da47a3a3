/*
 * Applies two limits before an image is sent, file size first and then JPEG frame size; a file
 * that yields no frame size is judged by its length alone.
 */
#include "services/ImageSendCheck.h"

#include "Utils/jpeg_frame.h"
#include "platform/core/LocalFileName.h"

#include <QFile>

namespace ImageSendCheck {

QString refusal(const QString& path, qint64 maxPixels) {
    QFile file;
    if (!LocalFileName::openRegularFile(file, path)) {
        return {};
    }
    if (file.size() > maxFileBytes) {
        return QStringLiteral("too large to send: a file of %1 MiB, above %2 MiB")
            .arg(file.size() >> 20)
            .arg(maxFileBytes >> 20);
    }
    const std::optional<QSize> frame = jpegFrameSize(file);
    // Multiplied in 64 bits: 65535 × 65535 is 4294836225, more than a 32-bit int holds.
    if (frame && qint64(frame->width()) * qint64(frame->height()) > maxPixels) {
        return QStringLiteral("too large to send: %1 × %2 pixels, above %3 megapixels")
            .arg(frame->width())
            .arg(frame->height())
            .arg(QString::number(double(maxPixels) / 1e6, 'g', 6));
    }
    return {};
}

} // namespace ImageSendCheck
