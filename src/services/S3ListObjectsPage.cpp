/*
 * Reads one page of a bucket listing from its XML and tells where the next page starts. The parser
 * goes through the root's children once, keeps the ones it knows and skips the others.
 */
#include "services/S3ListObjectsPage.h"

#include "Utils/AppError.h"

#include <QXmlStreamReader>

namespace {
AppError unreadable(const QString& why) {
    return AppError(AppError::Kind::Format, QStringLiteral("Unreadable object listing: %1").arg(why));
}
} // namespace

S3ListObjectsPage S3ListObjectsPage::parse(const QByteArray& xml) {
    S3ListObjectsPage page;
    QXmlStreamReader reader(xml);
    if (!reader.readNextStartElement() || reader.name() != u"ListBucketResult") {
        throw unreadable(reader.hasError() ? reader.errorString() : QStringLiteral("no ListBucketResult"));
    }
    while (reader.readNextStartElement()) {
        if (reader.name() == u"IsTruncated") {
            page.isTruncated = reader.readElementText().trimmed() == u"true";
        } else if (reader.name() == u"NextMarker") {
            page.nextMarker = reader.readElementText();
        } else if (reader.name() == u"Contents") {
            QString key;
            while (reader.readNextStartElement()) {
                if (reader.name() == u"Key") {
                    key = reader.readElementText();
                } else {
                    // Skips the whole subtree, so a "Key" nested deeper in an entry is not taken
                    // for the entry's own.
                    reader.skipCurrentElement();
                }
            }
            page.keys.append(key);
        } else {
            reader.skipCurrentElement();
        }
    }
    // The loops above end in the same way at a closing tag and at an error; only this check tells
    // a cut-off listing from a complete one.
    if (reader.hasError()) {
        throw unreadable(reader.errorString());
    }
    return page;
}

QString S3ListObjectsPage::markerForNextPage() const {
    if (!nextMarker.isEmpty()) {
        return nextMarker;
    }
    if (keys.isEmpty() || keys.last().isEmpty()) {
        throw unreadable(QStringLiteral("a truncated page without a marker"));
    }
    return keys.last();
}
