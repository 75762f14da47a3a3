#pragma once

// Fixtures of the History page tests: a clean store, stored scans and images, and a way to
// make the store refuse deletions.

#include "services/LocalDbServices.h"
#include "services/ObjectStore.h"
#include "services/SqliteConnection.h"
#include "services/StoreSession.h"
#include "services/StoreTestSupport.h"

#include <QBuffer>
#include <QImage>

namespace history_test {

using store_test::await;

// The detail tabs' maps must not reach out to the real tile servers.
inline void keepMapsOffline() {
    qputenv("VERDALIS_MAPBOX_ENDPOINT", "http://127.0.0.1:9");
    qputenv("VERDALIS_GOOGLE_TILE_ENDPOINT", "http://127.0.0.1:9");
}

inline void clearStore() {
    LocalDbServices local;
    await(local.deleteAllScan());
    await(local.deleteImages());
}

inline History storeScan(const QString& name, qint64 abiotic, qint64 diseased, qint64 pest,
                         bool synced = false) {
    LocalDbServices local;
    History history(name, abiotic + diseased + pest, abiotic, diseased, pest);
    history.isSynced = synced;
    return await(local.saveScan(history));
}

inline QByteArray jpeg(const QColor& colour, QSize size = QSize(800, 600)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return bytes;
}

struct ImageSpec {
    qint64 conditions = 1;
    bool abiotic = false;
    bool diseased = false;
    bool pest = false;
    double latitude = 5.6557387;
    double longitude = -0.1582376;
    QString date = QStringLiteral("NA");
};

inline void storeImage(const History& scan, const ImageSpec& spec,
                       const QByteArray& bytes = jpeg(Qt::darkGreen)) {
    ScanImageItem item;
    item.historyId = *scan.id;
    item.imageBytes = bytes;
    item.latCoordinates = spec.latitude;
    item.longCoordinates = spec.longitude;
    item.conditionsCount = spec.conditions;
    item.isAbiotic = spec.abiotic;
    item.isDiseased = spec.diseased;
    item.isPest = spec.pest;
    item.imageDate = spec.date;
    LocalDbServices local;
    await(local.saveScanImages(item));
}

// Makes the store's one connection refuse deleting from a collection until allowed again.
inline void refuseDeletes(const QString& collection, bool refuse) {
    LocalDbServices local;
    std::shared_ptr<ObjectStore> store = await(local.openDB());
    const QString sql = refuse ? QStringLiteral("CREATE TEMP TRIGGER refuse_%1 BEFORE DELETE ON \"%1\" BEGIN"
                                                " SELECT RAISE(ABORT, 'deletion refused'); END")
                                     .arg(collection)
                               : QStringLiteral("DROP TRIGGER IF EXISTS temp.refuse_%1").arg(collection);
    await(store->write([sql](StoreSession& session) { session.connection().exec(sql); }));
}

} // namespace history_test
