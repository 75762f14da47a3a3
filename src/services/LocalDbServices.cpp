/*
 * Turns requests for scans, images, findings, users and settings into jobs for the shared
 * ObjectStore and awaits their results. A method copies its arguments into a lambda and hands it
 * to db->read or db->write; the store's thread then runs the lambda with a StoreSession inside one
 * transaction while the coroutine is suspended. An exception thrown in a write lambda rolls that
 * transaction back and reaches the caller through the co_await, so changes that must stand or fall
 * together belong in one lambda. Queries that collect damaged records pass them through logDamaged
 * once the job is done, and the caller gets the readable rest.
 */
#include "services/LocalDbServices.h"

#include "entities/HistoryCodec.h"
#include "entities/ImageCodec.h"
#include "entities/QueryFilters.h"
#include "entities/SettingsCodec.h"
#include "entities/SettingsKeys.h"
#include "entities/UserCodec.h"
#include "platform/core/DataProtection.h"
#include "services/FindingsStore.h"
#include "services/ObjectStore.h"

#include <QDir>
#include <QLoggingCategory>
#include <QStandardPaths>

// Separate from the store's own "verdalis.store" category, so Qt's logging rules can switch the
// two independently.
Q_LOGGING_CATEGORY(lcLocalDb, "verdalis.localdb")

namespace {

// Takes the result by value and gives it back unchanged, so a caller can wrap it around a read on
// the way out.
template <class Record> ReadableRecords<Record> logDamaged(ReadableRecords<Record> read) {
    for (const DamagedRecord& record : read.damaged) {
        qCWarning(lcLocalDb).noquote()
            << "Left out a damaged" << record.describe() << "(kept in the store as it is)";
    }
    return read;
}

// Throws before any job is queued. The optional it returns therefore holds a value, which is why
// the callers dereference it without a check.
std::optional<qint64> savedIdOf(const History& history) {
    const std::optional<qint64> id = HistoryCodec::getId(history);
    if (!id) {
        throw AppError(AppError::Kind::State,
                       QStringLiteral("A scan that was never saved cannot be deleted"));
    }
    return id;
}

} // namespace

// Handed over as JSON and parsed on the store's thread, so a schema that cannot be parsed shows up
// as a failed open, not as an exception from the constructor.
QList<QJsonObject> LocalDbServices::collectionSchemas() {
    return {UserCodec::schema().toJson(), HistoryCodec::schema().toJson(), ImageCodec::schema().toJson(),
            SettingsCodec::schema().toJson()};
}

// The directory and schemas count only when a store is created. If one exists and its opening has
// not failed, it is shared as it is; after a failed opening the next instance tries again with a
// new store, while older instances keep the failed one.
LocalDbServices::LocalDbServices() : db(ObjectStore::defaultInstance(dataDirectory(), collectionSchemas())) {}

QString LocalDbServices::dataDirectory() {
    const QString overridden = qEnvironmentVariable("VERDALIS_DATA_DIR");
    // An unset variable and one set to nothing both read as empty, and both fall back to the
    // documents directory.
    if (!overridden.isEmpty()) {
        return overridden;
    }
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString LocalDbServices::storeFilePath() {
    return QDir(dataDirectory()).filePath(ObjectStore::fileName());
}

QCoro::Task<std::shared_ptr<ObjectStore>> LocalDbServices::openDB() {
    // The local copy keeps the store alive across the suspension, even if this object is destroyed
    // meanwhile.
    std::shared_ptr<ObjectStore> store = db;
    co_await store->opened();
    co_return store;
}

// The store owns the returned object, so the pointer must not be deleted or used after the last
// reference to the store is gone.
StoreNotices* LocalDbServices::notices() const {
    return db->notices();
}

QCoro::Task<History> LocalDbServices::saveScan(History history) {
    // The lambda stores its own copy, so the new id has to be set on the local record afterwards.
    // If the write fails, the co_await throws and no record is returned.
    const qint64 id = co_await db->write([history](StoreSession& session) { return session.put(history); });
    history.id = id;
    co_return history;
}

QCoro::Task<void> LocalDbServices::saveScanImages(ScanImageItem item) {
    // Every field of the item is read here, before anything is queued.
    const Image image(item.conditionsCount, item.historyId, item.imageDate, item.isAbiotic, item.isDiseased,
                      item.isPest, item.latCoordinates, item.longCoordinates, item.imageBytes);
    co_await db->write([image](StoreSession& session) { session.put(image); });
}

QCoro::Task<qint64> LocalDbServices::saveScanImages(ScanImageItem item, QList<Detection> detections) {
    const Image image(item.conditionsCount, item.historyId, item.imageDate, item.isAbiotic, item.isDiseased,
                      item.isPest, item.latCoordinates, item.longCoordinates, item.imageBytes);
    // The image goes in first because its detections are stored under the id that put returns. If
    // storing them fails, the image is rolled back too.
    co_return co_await db->write([image, detections](StoreSession& session) {
        const qint64 id = session.put(image);
        FindingsStore::putDetections(session, id, detections);
        return id;
    });
}

// Needs the id that saveScan returned, and commits separately: a failure here leaves the saved
// scan in place.
QCoro::Task<void> LocalDbServices::saveCheckedClasses(qint64 historyId, CheckedClasses classes) {
    co_await db->write([historyId, classes](StoreSession& session) {
        FindingsStore::putCheckedClasses(session, historyId, classes);
    });
}

QCoro::Task<CheckedClasses> LocalDbServices::getCheckedClasses(qint64 historyId) {
    co_return co_await db->read(
        [historyId](StoreSession& session) { return FindingsStore::checkedClassesOf(session, historyId); });
}

QCoro::Task<HistoryOverview> LocalDbServices::getHistoryOverview() {
    // Both lookups share one read transaction, so no write can fall between the scans and their
    // checked classes.
    HistoryOverview overview = co_await db->read([](StoreSession& session) {
        HistoryOverview read;
        read.history.records = session.findAll<History>(std::nullopt, -1, &read.history.damaged);
        read.checkedClasses = FindingsStore::recordedCheckedClasses(session);
        return read;
    });
    overview.history = logDamaged(std::move(overview.history));
    co_return overview;
}

QCoro::Task<QMap<qint64, QList<Detection>>> LocalDbServices::getDetectionsForHistory(qint64 historyId) {
    co_return co_await db->read([historyId](StoreSession& session) {
        return FindingsStore::detectionsOfHistory(session, historyId);
    });
}

QCoro::Task<QList<Detection>> LocalDbServices::getDetectionsForImage(qint64 imageId) {
    co_return co_await db->read(
        [imageId](StoreSession& session) { return FindingsStore::detectionsOfImage(session, imageId); });
}

QCoro::Task<QList<History>> LocalDbServices::getAllHistory() {
    ReadableRecords<History> read = co_await getReadableHistory();
    // A member of a local variable is not moved implicitly, so without std::move the list would be
    // copied.
    co_return std::move(read.records);
}

QCoro::Task<ReadableRecords<History>> LocalDbServices::getReadableHistory() {
    ReadableRecords<History> read = co_await db->read([](StoreSession& session) {
        ReadableRecords<History> read;
        read.records = session.findAll<History>(std::nullopt, -1, &read.damaged);
        return read;
    });
    co_return logDamaged(std::move(read));
}

QCoro::Task<QList<Image>> LocalDbServices::getImagesForHistory(qint64 historyId) {
    ReadableRecords<Image> read = co_await getReadableImagesForHistory(historyId);
    co_return std::move(read.records);
}

// Loads the bytes of all matching images at once; getImageSummariesForHistory avoids that cost.
QCoro::Task<ReadableRecords<Image>> LocalDbServices::getReadableImagesForHistory(qint64 historyId) {
    ReadableRecords<Image> read = co_await db->read([historyId](StoreSession& session) {
        ReadableRecords<Image> read;
        read.records = session.findAll<Image>(historyIdEqualTo(historyId), -1, &read.damaged);
        return read;
    });
    co_return logDamaged(std::move(read));
}

QCoro::Task<QList<Image>> LocalDbServices::getImageSummariesForHistory(qint64 historyId) {
    co_return co_await db->read(
        [historyId](StoreSession& session) { return session.imageSummaries(historyIdEqualTo(historyId)); });
}

QCoro::Task<QByteArray> LocalDbServices::getImageBytes(qint64 imageId) {
    try {
        co_return co_await db->read([imageId](StoreSession& session) { return session.imageBytes(imageId); });
    } catch (const DamagedRecordError& error) {
        qCWarning(lcLocalDb).noquote()
            << "Cannot show a damaged" << error.record().describe() << "(kept in the store as it is)";
        throw;
    }
}

QCoro::Task<void> LocalDbServices::updateHistory(History history) {
    co_await updateHistorySynced(std::move(history), false);
}

QCoro::Task<void> LocalDbServices::updateHistorySynced(History history, bool isSynced) {
    // The argument wins over whatever flag the record carried. The record needs its id, since this
    // is the same put that saveScan uses to add a scan.
    history.isSynced = isSynced;
    co_await db->write([history](StoreSession& session) { session.put(history); });
}

// An image from getImageSummariesForHistory must not be passed here, as its empty scanImage would
// be written back; markImageSynced serves that case.
QCoro::Task<void> LocalDbServices::updateImageSynced(Image image) {
    image.isSynced = true;
    co_await db->write([image](StoreSession& session) { session.put(image); });
}

QCoro::Task<bool> LocalDbServices::markImageSynced(qint64 imageId, std::optional<QString> url) {
    co_return co_await db->write(
        [imageId, url](StoreSession& session) { return session.markImageSynced(imageId, url); });
}

QCoro::Task<void> LocalDbServices::deleteScan(History history) {
    const std::optional<qint64> id = savedIdOf(history);
    co_await db->write([id = *id](StoreSession& session) { session.deleteAll<History>(idEqualTo(id), 1); });
}

QCoro::Task<void> LocalDbServices::deleteImagesForHistory(qint64 historyId) {
    co_await db->write(
        [historyId](StoreSession& session) { session.deleteAll<Image>(historyIdEqualTo(historyId)); });
}

QCoro::Task<void> LocalDbServices::deleteScanWithImages(History history) {
    const std::optional<qint64> id = savedIdOf(history);
    co_await db->write([id = *id](StoreSession& session) {
        session.deleteAll<History>(idEqualTo(id), 1);
        // Images point to their scan through historyId, so one id selects both: for id 7, the scan
        // with id 7 goes first, then the images whose historyId is 7.
        session.deleteAll<Image>(historyIdEqualTo(id));
    });
}

QCoro::Task<void> LocalDbServices::deleteImages() {
    co_await db->write([](StoreSession& session) { session.deleteAll<Image>(); });
}

// Removes scan records alone; clearing the images as well takes a separate deleteImages call with
// its own transaction.
QCoro::Task<void> LocalDbServices::deleteAllScan() {
    co_await db->write([](StoreSession& session) { session.deleteAll<History>(); });
}

QCoro::Task<void> LocalDbServices::deleteUsers() {
    co_await db->write([](StoreSession& session) { session.deleteAll<User>(); });
}

// The protection reads or first creates (and syncs) the key file: on the store's thread, with the
// rest of the work, never on the caller's.
QCoro::Task<void> LocalDbServices::saveUser(User user) {
    // Captured copies are const in a plain lambda; mutable lets this one replace the password in
    // its own copy.
    co_await db->write([user](StoreSession& session) mutable {
        // Protected data is arbitrary bytes while the field is text, hence Base64, whose ASCII
        // characters survive the Latin-1 conversion. getUsers undoes these steps in reverse. If
        // protecting throws, nothing is stored.
        user.password = QString::fromLatin1(DataProtection::protect(user.password.toUtf8()).toBase64());
        session.put(user);
    });
}

QCoro::Task<QList<User>> LocalDbServices::getUsers() {
    ReadableRecords<User> read = co_await db->read([](StoreSession& session) {
        ReadableRecords<User> users;
        // Each user is a copy, so its password can be replaced, and it joins the result only after
        // unprotecting succeeds.
        for (User user : session.findAll<User>(std::nullopt, -1, &users.damaged)) {
            // Without this option Qt skips illegal characters and decodes the rest; with it, text
            // such as "ab*d" gives no result at all.
            const auto decoded = QByteArray::fromBase64Encoding(user.password.toLatin1(),
                                                                QByteArray::AbortOnBase64DecodingErrors);
            try {
                if (!decoded) {
                    // Thrown only to reach the catch below, so bad Base64 and a failed unprotect
                    // end the same way: one user skipped, the others still returned.
                    throw AppError(AppError::Kind::Protection,
                                   QStringLiteral("the stored password is not Base64"));
                }
                user.password = QString::fromUtf8(DataProtection::unprotect(*decoded));
            } catch (const AppError& error) {
                qCWarning(lcLocalDb).noquote()
                    << "Stored user" << user.email << "is ignored: its password cannot be unprotected here ("
                    << error.message() << "). Sign in again to replace it.";
                // The skipped user is not added to the damaged list either, so the warning is its
                // only trace.
                continue;
            }
            users.records.append(user);
        }
        return users;
    });
    co_return logDamaged(std::move(read)).records;
}

QCoro::Task<void> LocalDbServices::addSetting(Settings settings) {
    co_await db->write([settings](StoreSession& session) { session.put(settings); });
}

QCoro::Task<void> LocalDbServices::updateSetting() {
    co_await db->write([](StoreSession& session) {
        std::optional<Settings> setting =
            session.findFirst<Settings>(keyEqualTo(SettingsKeys::setUpComplete));
        if (!setting) {
            throw AppError(AppError::Kind::State,
                           QStringLiteral("There is no \"setUpComplete\" setting to update"));
        }
        setting->value = QStringLiteral("true");
        // The record still carries the id it was found with, so put replaces it and does not add a
        // second one.
        session.put(*setting);
    });
}

QCoro::Task<void> LocalDbServices::updateSettingValue(QString key, QString value) {
    co_await db->write([key, value](StoreSession& session) {
        // The fallback has no id, which makes put add a record. With key "theme" and value "dark",
        // a record found under id 4 is rewritten in place; if none is found, a new one is stored.
        Settings setting =
            session.findFirst<Settings>(keyEqualTo(key)).value_or(Settings{std::nullopt, key, {}});
        setting.value = value;
        session.put(setting);
    });
}

// A missing key gives an empty optional, not an error, unlike updateSetting.
QCoro::Task<std::optional<Settings>> LocalDbServices::getSettingByKey(QString key) {
    co_return co_await db->read(
        [key](StoreSession& session) { return session.findFirst<Settings>(keyEqualTo(key)); });
}
