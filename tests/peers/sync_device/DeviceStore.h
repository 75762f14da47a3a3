#pragma once

// What a test puts into a device's store and reads back from it: scans with images whose bytes follow
// from a seed, and the store as JSON (image bytes as SHA-256 digests), for this process and for the
// sync_device program alike.

#include "entities/History.h"
#include "services/LocalDbServices.h"
#include "support/RecordBuilders.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <qcoro/qcorotask.h>

namespace device_store {

// About 60 KB that differ for every seed and index.
inline QByteArray imageBytes(int seed, int index) {
    QByteArray bytes("\xFF\xD8\xFF\xE0", 4);
    bytes.append(QByteArray::number(seed) + '/' + QByteArray::number(index));
    quint32 state = quint32(seed) * 2654435761u + quint32(index) * 40503u + 1u;
    for (int i = 0; i < 60'000; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes.append(char(state >> 24));
    }
    return bytes;
}

inline QString digest(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Internal linkage keeps these coroutines out of COMDAT sections, which clang 14 cannot compile with
// UBSan.
namespace {

// A scan with `count` images of imageBytes(seed, 0 …); returns the stored scan.
inline QCoro::Task<History> addScan(QString name, int count, int seed) {
    LocalDbServices store;
    QCoro::Task<History> saving = store.saveScan(History(name, count, count, 0, 0));
    const History scan = co_await saving;
    for (int index = 0; index < count; ++index) {
        support::ImageFields fields = support::cloudImageFields();
        fields.latitude += index / 1000.0;
        QCoro::Task<void> storing =
            store.saveScanImages(support::scanImageItem(*scan.id, imageBytes(seed, index), fields));
        co_await storing;
    }
    co_return scan;
}

// {"scans": [{"id", "scanName", "timestamp" (ms), "isSynced", "images": [{"id", "historyId",
// "isSynced", "url" (null when absent), "digest"}]}]}, in id order.
inline QCoro::Task<QJsonObject> dump() {
    LocalDbServices store;
    QCoro::Task<QList<History>> reading = store.getAllHistory();
    const QList<History> scans = co_await reading;
    QJsonArray scanArray;
    for (const History& scan : scans) {
        QCoro::Task<QList<Image>> readingImages = store.getImagesForHistory(*scan.id);
        const QList<Image> images = co_await readingImages;
        QJsonArray imageArray;
        for (const Image& image : images) {
            imageArray.append(
                QJsonObject{{QStringLiteral("id"), *image.id},
                            {QStringLiteral("historyId"), image.historyId},
                            {QStringLiteral("isSynced"), image.isSynced},
                            {QStringLiteral("url"), image.url ? QJsonValue(*image.url) : QJsonValue()},
                            {QStringLiteral("digest"), digest(image.scanImage)}});
        }
        scanArray.append(QJsonObject{{QStringLiteral("id"), *scan.id},
                                     {QStringLiteral("scanName"), scan.scanName},
                                     {QStringLiteral("timestamp"), scan.timestamp.toMSecsSinceEpoch()},
                                     {QStringLiteral("isSynced"), scan.isSynced},
                                     {QStringLiteral("images"), imageArray}});
    }
    co_return QJsonObject{{QStringLiteral("scans"), scanArray}};
}

} // namespace
} // namespace device_store
