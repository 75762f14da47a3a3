#pragma once

#include "entities/History.h"
#include "entities/Image.h"
#include "entities/ScanImageItem.h"
#include "entities/Settings.h"
#include "entities/User.h"

#include <QJsonObject>
#include <QList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class ObjectStore;

// The gateway to the local database. Every instance shares the process's one database, opened
// by the first instance and kept open; every operation fails with the database's own error.
class LocalDbServices {
public:
    // Starts opening the database (or takes the one already open).
    LocalDbServices();

    // The data directory: VERDALIS_DATA_DIR, else the user's documents directory.
    static QString dataDirectory();
    // The collection schemas in their JSON form, in the order the database opens them.
    static QList<QJsonObject> collectionSchemas();

    QCoro::Task<std::shared_ptr<ObjectStore>> openDB();

    // Returns the record with its id set.
    QCoro::Task<History> saveScan(History history);
    QCoro::Task<void> saveScanImages(ScanImageItem item);
    QCoro::Task<QList<History>> getAllHistory();
    QCoro::Task<QList<Image>> getImagesForHistory(qint64 historyId);
    // The same images without their bytes (scanImage empty): what lists and maps need.
    QCoro::Task<QList<Image>> getImageSummariesForHistory(qint64 historyId);
    QCoro::Task<QByteArray> getImageBytes(qint64 imageId);
    // An edited scan becomes unsynced.
    QCoro::Task<void> updateHistory(History history);
    QCoro::Task<void> updateHistorySynced(History history, bool isSynced);
    QCoro::Task<void> updateImageSynced(Image image);
    // Deletes the scan record only; its images stay. Fails for a scan that was never saved.
    QCoro::Task<void> deleteScan(History history);
    QCoro::Task<void> deleteImagesForHistory(qint64 historyId);
    QCoro::Task<void> deleteImages();
    QCoro::Task<void> deleteAllScan();
    QCoro::Task<void> deleteUsers();
    // Stores the password only in protected form.
    QCoro::Task<void> saveUser(User user);
    // Passwords come back as typed. A user whose password cannot be unprotected is left out.
    QCoro::Task<QList<User>> getUsers();
    // Always adds a record, even for a key that exists.
    QCoro::Task<void> addSetting(Settings settings);
    // Sets the first "setUpComplete" record to "true"; fails, writing nothing, when there is none.
    QCoro::Task<void> updateSetting();
    // The lowest-id record whose key matches exactly (case-sensitive).
    QCoro::Task<std::optional<Settings>> getSettingByKey(QString key);

private:
    std::shared_ptr<ObjectStore> db;
};
