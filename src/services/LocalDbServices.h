#pragma once

#include "entities/CheckedClasses.h"
#include "entities/Detection.h"
#include "entities/History.h"
#include "entities/Image.h"
#include "entities/ScanImageItem.h"
#include "entities/Settings.h"
#include "entities/User.h"
#include "services/DamagedRecord.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class ObjectStore;
class StoreNotices;

// The scans as the History list reads them: the records and, in the same read, the classes checked
// for the scans that have a record of them (the others checked all three).
struct HistoryOverview {
    ReadableRecords<History> history;
    QHash<qint64, CheckedClasses> checkedClasses;
};

// The gateway to the local database. Every instance shares the process's one database, opened
// by the first instance and kept open; every operation fails with the database's own error.
// The work runs on the store's own thread; await the tasks on a thread with an event loop (the
// UI thread), which is where they resume.
class LocalDbServices {
public:
    // Starts opening the database (or takes the one already open).
    LocalDbServices();

    // The data directory: VERDALIS_DATA_DIR, else the user's documents directory.
    static QString dataDirectory();
    // The store file in the data directory.
    static QString storeFilePath();
    // The collection schemas in their JSON form, in the order the database opens them.
    static QList<QJsonObject> collectionSchemas();

    QCoro::Task<std::shared_ptr<ObjectStore>> openDB();
    // The change notices of this instance's database, sent after each commit.
    StoreNotices* notices() const;

    // Returns the record with its id set.
    QCoro::Task<History> saveScan(History history);
    QCoro::Task<void> saveScanImages(ScanImageItem item);
    // The image and the detections the service sent with it, in one write transaction; returns its id.
    QCoro::Task<qint64> saveScanImages(ScanImageItem item, QList<Detection> detections);
    // The classes the service that ran the scan could detect.
    QCoro::Task<void> saveCheckedClasses(qint64 historyId, CheckedClasses classes);
    QCoro::Task<CheckedClasses> getCheckedClasses(qint64 historyId);
    QCoro::Task<HistoryOverview> getHistoryOverview();
    // The kept detections by image id, for the images of the scan that have any (images stored
    // before detections were kept have none).
    QCoro::Task<QMap<qint64, QList<Detection>>> getDetectionsForHistory(qint64 historyId);
    QCoro::Task<QList<Detection>> getDetectionsForImage(qint64 imageId);
    // The list reads leave a damaged record out (it stays in the file as it is) and name it on
    // the console; the Readable forms also hand the damaged ones to the caller.
    QCoro::Task<QList<History>> getAllHistory();
    QCoro::Task<ReadableRecords<History>> getReadableHistory();
    QCoro::Task<QList<Image>> getImagesForHistory(qint64 historyId);
    QCoro::Task<ReadableRecords<Image>> getReadableImagesForHistory(qint64 historyId);
    // The same images without their bytes (scanImage empty): what lists and maps need.
    QCoro::Task<QList<Image>> getImageSummariesForHistory(qint64 historyId);
    // Fails with DamagedRecordError when the record does not match its checksum.
    QCoro::Task<QByteArray> getImageBytes(qint64 imageId);
    // An edited scan becomes unsynced.
    QCoro::Task<void> updateHistory(History history);
    QCoro::Task<void> updateHistorySynced(History history, bool isSynced);
    // Writes the whole record: for a record read with its bytes, or one that came from the cloud.
    QCoro::Task<void> updateImageSynced(Image image);
    // Marks the stored image synced and, given one, sets its url, keeping everything else of it (its
    // bytes above all): for records read without their bytes. False when the image is no longer
    // stored, which is then left so.
    QCoro::Task<bool> markImageSynced(qint64 imageId, std::optional<QString> url = std::nullopt);
    // Deletes the scan record only; its images stay. Fails for a scan that was never saved.
    QCoro::Task<void> deleteScan(History history);
    QCoro::Task<void> deleteImagesForHistory(qint64 historyId);
    // The scan and all its images (with what was kept of them) in one write transaction: both go, or
    // neither does.
    QCoro::Task<void> deleteScanWithImages(History history);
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
    // Sets the value of the lowest-id record with the key, which is the one lookups find; adds a
    // record when there is none.
    QCoro::Task<void> updateSettingValue(QString key, QString value);
    // The lowest-id record whose key matches exactly (case-sensitive).
    QCoro::Task<std::optional<Settings>> getSettingByKey(QString key);

private:
    std::shared_ptr<ObjectStore> db;
};
