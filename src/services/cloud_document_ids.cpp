#include "services/cloud_document_ids.h"

#include <QCryptographicHash>
#include <QUuid>

namespace {

QByteArray identity(const QString& kind, const QString& token, qint64 cloudScanId, qint64 scanTimestampMs,
                    qint64 imageId) {
    // Lengths first, so that no two identities run together into one text.
    QByteArray text = kind.toUtf8() + '\n' + QByteArray::number(token.size()) + ':' + token.toUtf8() + '\n' +
                      QByteArray::number(cloudScanId) + '\n' + QByteArray::number(scanTimestampMs);
    if (imageId != 0) {
        text += '\n' + QByteArray::number(imageId);
    }
    return text;
}

QString documentIdOf(const QByteArray& identity) {
    static const QLatin1String alphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    const QByteArray digest = QCryptographicHash::hash(identity, QCryptographicHash::Sha256);
    QString id;
    for (int i = 0; i < 20; ++i) {
        // 62 of 256 values would favour some letters; the id only has to be the same every time.
        id.append(alphabet[int(quint8(digest.at(i)) % alphabet.size())]);
    }
    return id;
}

} // namespace

namespace cloud_document_ids {

QString scanDocumentId(const QString& token, qint64 cloudScanId, qint64 scanTimestampMs) {
    return documentIdOf(identity(QStringLiteral("historys"), token, cloudScanId, scanTimestampMs, 0));
}

QString imageDocumentId(const QString& token, qint64 cloudScanId, qint64 scanTimestampMs, qint64 imageId) {
    return documentIdOf(identity(QStringLiteral("images"), token, cloudScanId, scanTimestampMs, imageId));
}

QString imageFileName(const QString& token, qint64 cloudScanId, qint64 scanTimestampMs, qint64 imageId) {
    // A namespace of our own for the image files.
    static const QUuid files = QUuid::fromString(QStringLiteral("6f1c0e2a-8f5b-4b7e-9a51-2d3c4b5a6e7f"));
    const QUuid name = QUuid::createUuidV5(
        files, identity(QStringLiteral("files"), token, cloudScanId, scanTimestampMs, imageId));
    return name.toString(QUuid::WithoutBraces) + QStringLiteral(".jpg");
}

} // namespace cloud_document_ids
