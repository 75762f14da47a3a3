/*
 * Judges an image in two steps: formatOf matches the leading bytes, then problemOf has Qt's reader
 * for that format confirm a usable size.
 */
#include "services/ImageContent.h"

#include <QIODevice>
#include <QImageReader>

namespace ImageContent {

QByteArray formatOf(const QByteArray& head) {
    if (head.startsWith("\xFF\xD8\xFF")) {
        return QByteArrayLiteral("jpeg");
    }
    if (head.startsWith("\x89PNG\r\n\x1A\n")) {
        return QByteArrayLiteral("png");
    }
    // RIFF is a container for other formats too, so the name after its four size bytes decides.
    if (head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WEBP") {
        return QByteArrayLiteral("webp");
    }
    // The literal keeps the zero byte; as a plain C string "MM\0*" would end after "MM".
    if (head.startsWith(QByteArrayLiteral("II*\0")) || head.startsWith(QByteArrayLiteral("MM\0*"))) {
        return QByteArrayLiteral("tiff");
    }
    return {};
}

QString problemOf(QIODevice& device) {
    // Peeking leaves the position alone, so the reader still meets the signature; 12 bytes cover
    // the longest check, WebP's.
    const QByteArray format = formatOf(device.peek(12));
    if (format.isEmpty()) {
        return QStringLiteral("not a JPEG, PNG, WebP or TIFF image");
    }
    // The format the signature names, not one guessed from the content: the two must agree.
    QImageReader reader(&device, format);
    reader.setDecideFormatFromContent(false);
    const QSize size = reader.canRead() ? reader.size() : QSize();
    if (!size.isValid() || size.isEmpty()) {
        return QStringLiteral("not a %1 image that can be read (%2)")
            .arg(QString::fromLatin1(format.toUpper()), reader.errorString());
    }
    return {};
}

} // namespace ImageContent
