#pragma once

// Fixtures of the History page tests: a clean store, stored scans and images, and a way to
// make the store refuse deletions.

#include "Pages/HistoryList.h"
#include "Utils/HistoryListModel.h"
#include "services/LocalDbServices.h"
#include "services/ObjectStore.h"
#include "services/SqliteConnection.h"
#include "services/StoreSession.h"
#include "support/Await.h"
#include "support/Pictures.h"
#include "support/RecordBuilders.h"

#include <QListView>
#include <QTest>

namespace history_test {

using support::await;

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
    History history = support::scanRecord(name, abiotic, diseased, pest);
    history.isSynced = synced;
    return await(local.saveScan(history));
}

inline QByteArray jpeg(const QColor& colour, QSize size = QSize(800, 600)) {
    return support::plainJpeg(colour, size, 80);
}

// Returns the image's id; the detections are kept with it, as a scan run keeps them.
inline qint64 storeImage(const History& scan, const support::ImageFields& fields,
                         const QByteArray& bytes = jpeg(Qt::darkGreen),
                         const QList<Detection>& detections = {}) {
    LocalDbServices local;
    return await(local.saveScanImages(support::scanImageItem(*scan.id, bytes, fields), detections));
}

// As a scan run by a service that names what it can detect records it.
inline void recordCheckedClasses(const History& scan, const QStringList& classes) {
    LocalDbServices local;
    await(local.saveCheckedClasses(*scan.id, CheckedClasses::fromNames(classes)));
}

// What the reference baseline detector can see.
inline QStringList baselineClasses() {
    return {QStringLiteral("abiotic"), QStringLiteral("disease")};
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

// The row of the list showing the named scan, or -1.
inline int rowNamed(const HistoryList* list, const QString& name) {
    if (list->shownMessage().size() > 0 || list->isLoading()) {
        return -1;
    }
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        if (list->model()->historyAt(row).scanName == name) {
            return row;
        }
    }
    return -1;
}

// Clicks a button of the named scan's row where the row paints it; false when no row shows the scan.
inline bool clickRowButton(HistoryList* list, const QString& name, HistoryListDelegate::Button button) {
    const int row = rowNamed(list, name);
    if (row < 0) {
        return false;
    }
    list->view()->scrollTo(list->model()->index(row));
    QTest::mouseClick(list->view()->viewport(), Qt::LeftButton, {}, list->buttonRect(row, button).center());
    return true;
}

} // namespace history_test
