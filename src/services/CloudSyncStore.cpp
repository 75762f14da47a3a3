/*
 * Matches cloud scans and images with local records, making each decision and the write that
 * follows from it inside one session of the store. Every public operation awaits ready(), then
 * hands a lambda to the store's read or write and returns what the lambda found. CloudLinks
 * remembers which local id stands for which cloud id and how recent the document was, and that
 * memory decides whether a later download is news. On a download, settleCloudScan comes first,
 * because addCloudImage needs the local id it returns.
 */
#include "services/CloudSyncStore.h"

#include "services/CloudLinks.h"
#include "services/FindingsStore.h"
#include "services/LocalDbServices.h"
#include "services/ObjectStore.h"
#include "services/SqliteConnection.h"
#include "services/SqliteStatement.h"
#include "services/StoreSession.h"

#include <algorithm>

namespace {

// Scan timestamps are compared and linked in this form, so the time zone plays no part: 12:00 UTC
// and 13:00 at UTC+1 give the same number.
qint64 millisecondsOf(const QDateTime& timestamp) {
    return timestamp.toMSecsSinceEpoch();
}

// Looks at the whole table, not just one scan's images: id 7 is taken even when another scan's
// image holds it. It runs on the session's own connection.
bool imageIdIsTaken(StoreSession& session, qint64 id) {
    SqliteStatement select(session.connection().handle(),
                           QStringLiteral("SELECT 1 FROM \"Image\" WHERE id = ?1"));
    select.bindInt64(1, id);
    return select.step();
}

// Puts the cloud copy under the local id unless the stored record already says the same; true when
// it did.
bool takeCloudCopy(StoreSession& session, History cloudScan, const History& current,
                   const std::optional<CheckedClasses>& classes) {
    // The id and the flag are aligned before the comparison, so that only content can make the
    // records differ. A cloud scan 12 kept locally as 40 would otherwise look changed on every
    // download. Both callers have already turned away an unsynced record.
    cloudScan.id = current.id;
    cloudScan.isSynced = true;
    // Stored even when the scan itself turns out equal, so new classes arrive although the result
    // is false.
    if (classes) {
        FindingsStore::putCheckedClasses(session, *current.id, *classes);
    }
    if (cloudScan == current) {
        return false;
    }
    session.put(cloudScan);
    return true;
}

} // namespace

CloudSyncStore::CloudSyncStore() : CloudSyncStore(nullptr) {}

CloudSyncStore::CloudSyncStore(std::shared_ptr<ObjectStore> store) : m_store(std::move(store)) {}

// Opens the database on the first call when the constructor got no store, and keeps it for later
// calls. A store that was passed in is awaited too, so callers get one that has finished opening.
QCoro::Task<std::shared_ptr<ObjectStore>> CloudSyncStore::ready() {
    if (!m_store) {
        LocalDbServices local;
        auto opening = local.openDB();
        m_store = co_await opening;
    }
    // The local copy keeps the store alive during the wait, independently of this object.
    std::shared_ptr<ObjectStore> store = m_store;
    co_await store->opened();
    co_return store;
}

QCoro::Task<bool> CloudSyncStore::markHistoryUploaded(History uploaded, qint64 documentCreateTime) {
    auto preparing = ready();
    std::shared_ptr<ObjectStore> store = co_await preparing;
    auto writing = store->write([uploaded, documentCreateTime](StoreSession& session) {
        if (!uploaded.id) {
            return false;
        }
        std::optional<History> current = session.findFirst<History>(idEqualTo(*uploaded.id));
        // The record is compared as a whole, inside the transaction. If the user edited the scan
        // while its upload ran, the two differ and nothing is written.
        if (!current || !(*current == uploaded)) {
            return false;
        }
        current->isSynced = true;
        session.put(*current);
        // An existing link keeps its cloud identity: a scan stored as 40 for cloud scan 12 stays
        // tied to 12 and the timestamp linked with it. Without a link the scan travelled under its
        // own id and timestamp.
        const std::optional<CloudLinks::ScanLink> link = CloudLinks::linkOfLocalScan(session, *current->id);
        // The larger time wins, so the link does not step back: with 500 linked and 450 reported
        // it stays 500. A lower value would let settleCloudScan take an older document as newer.
        CloudLinks::putScanLink(session, {*current->id, link ? link->cloudId : *current->id,
                                          link ? link->cloudTimestamp : millisecondsOf(current->timestamp),
                                          std::max(link ? link->createTime : 0, documentCreateTime)});
        return true;
    });
    co_return co_await writing;
}

QCoro::Task<CloudScanSettlement> CloudSyncStore::settleCloudScan(History cloudScan, qint64 documentTime,
                                                                 std::optional<CheckedClasses> classes) {
    auto preparing = ready();
    std::shared_ptr<ObjectStore> store = co_await preparing;
    // The attempts go from surest to loosest: a remembered link, then a local scan with the same
    // id, then a new record.
    auto writing = store->write([cloudScan, documentTime, classes](StoreSession& session) {
        const qint64 cloudId = cloudScan.id.value_or(0);
        const qint64 cloudTimestamp = millisecondsOf(cloudScan.timestamp);
        // Id and timestamp are looked up together, because two devices can give the same id to
        // different scans.
        if (const auto link = CloudLinks::linkOfCloudScan(session, cloudId, cloudTimestamp)) {
            if (const auto current = session.findFirst<History>(idEqualTo(link->localId))) {
                // Local edits and documents already seen both end here without a write. With 500
                // linked, a document of 500 or 400 is ignored and one of 600 goes on.
                if (!current->isSynced || link->createTime >= documentTime) {
                    return CloudScanSettlement{link->localId, false, false};
                }
                const bool changed = takeCloudCopy(session, cloudScan, *current, classes);
                // Moves the link to the new time even when the content was equal, so the next
                // download of this document stops at the check above.
                CloudLinks::putScanLink(session, {link->localId, cloudId, cloudTimestamp, documentTime});
                return CloudScanSettlement{link->localId, false, changed};
            }
            // The linked local scan is gone. The stale link is dropped and the cloud scan is
            // settled below as if it had not been linked.
            CloudLinks::removeScanLink(session, link->localId);
        }
        History copy = cloudScan;
        copy.isSynced = true;
        if (const auto current = session.findFirst<History>(idEqualTo(cloudId))) {
            if (millisecondsOf(current->timestamp) == cloudTimestamp) {
                // The same scan; its local edits win until they are uploaded.
                if (!current->isSynced) {
                    return CloudScanSettlement{cloudId, false, false};
                }
                const bool changed = takeCloudCopy(session, cloudScan, *current, classes);
                // From now on this scan is found through its link, and the document's time can be
                // compared.
                CloudLinks::putScanLink(session, {cloudId, cloudId, cloudTimestamp, documentTime});
                return CloudScanSettlement{cloudId, false, changed};
            }
            // Another device's scan under the same local id.
            copy.id.reset();
        }
        // With the id reset, the store assigns one. If local scan 12 has another timestamp, cloud
        // scan 12 may be stored as 40, and the link then records 40 for 12.
        const qint64 localId = session.put(copy);
        CloudLinks::putScanLink(session, {localId, cloudId, cloudTimestamp, documentTime});
        if (classes) {
            FindingsStore::putCheckedClasses(session, localId, *classes);
        }
        return CloudScanSettlement{localId, true, false};
    });
    co_return co_await writing;
}

QCoro::Task<QSet<qint64>> CloudSyncStore::cloudImageIdsOf(qint64 localHistoryId) {
    auto preparing = ready();
    std::shared_ptr<ObjectStore> store = co_await preparing;
    auto reading = store->read([localHistoryId](StoreSession& session) {
        return CloudLinks::cloudImageIdsOf(session, localHistoryId);
    });
    co_return co_await reading;
}

QCoro::Task<bool> CloudSyncStore::addCloudImage(Image cloudImage, qint64 cloudHistoryId,
                                                qint64 localHistoryId, bool bytesStandIn,
                                                std::optional<QList<Detection>> detections) {
    auto preparing = ready();
    std::shared_ptr<ObjectStore> store = co_await preparing;
    // The lambda is mutable because it adjusts its own copy of the image before storing it.
    auto writing = store->write([cloudImage, cloudHistoryId, localHistoryId, bytesStandIn,
                                 detections](StoreSession& session) mutable {
        if (!cloudImage.id) {
            return false;
        }
        const qint64 cloudImageId = *cloudImage.id;
        // Checked in the same transaction as the insert, so two downloads bringing the same image
        // store it once.
        if (CloudLinks::cloudImageIdsOf(session, localHistoryId).contains(cloudImageId)) {
            return false;
        }
        cloudImage.historyId = localHistoryId;
        cloudImage.isSynced = true;
        qint64 localId = cloudImageId;
        // Image 7 of a scan that kept its cloud id stays 7 when that id is free, and needs no
        // link. If the scan was moved or 7 is taken, the image gets a fresh id and a link back to
        // 7. Without that link the duplicate check could not recognise it next time.
        if (localHistoryId == cloudHistoryId && !imageIdIsTaken(session, cloudImageId)) {
            session.put(cloudImage);
        } else {
            cloudImage.id.reset();
            localId = session.put(cloudImage);
            CloudLinks::putImageLink(session, localId, localHistoryId, cloudImageId);
        }
        if (bytesStandIn) {
            CloudLinks::putStandIn(session, localId, localHistoryId, cloudImageId);
        }
        if (detections) {
            FindingsStore::putDetections(session, localId, *detections);
        }
        return true;
    });
    co_return co_await writing;
}

// Entries come from addCloudImage with bytesStandIn set and leave through replaceStandInBytes.
QCoro::Task<QHash<qint64, qint64>> CloudSyncStore::standInImagesOf(qint64 localHistoryId) {
    auto preparing = ready();
    std::shared_ptr<ObjectStore> store = co_await preparing;
    auto reading = store->read([localHistoryId](StoreSession& session) {
        return CloudLinks::standInImagesOf(session, localHistoryId);
    });
    co_return co_await reading;
}

QCoro::Task<bool> CloudSyncStore::replaceStandInBytes(qint64 localImageId, QByteArray bytes) {
    auto preparing = ready();
    std::shared_ptr<ObjectStore> store = co_await preparing;
    auto writing = store->write([localImageId, bytes](StoreSession& session) {
        // Of two downloads that fetched the same file, the later one finds the mark gone and
        // leaves the stored bytes alone.
        if (!CloudLinks::isStandIn(session, localImageId)) {
            return false;
        }
        CloudLinks::removeStandIn(session, localImageId);
        return session.replaceImageBytes(localImageId, bytes);
    });
    co_return co_await writing;
}

// A scan absent from the result travels under its local id, the same fallback markHistoryUploaded
// uses for a scan without a link.
QCoro::Task<QHash<qint64, qint64>> CloudSyncStore::cloudIdsOfMovedScans() {
    auto preparing = ready();
    std::shared_ptr<ObjectStore> store = co_await preparing;
    auto reading =
        store->read([](StoreSession& session) { return CloudLinks::cloudIdsOfMovedScans(session); });
    co_return co_await reading;
}

QCoro::Task<QHash<qint64, qint64>> CloudSyncStore::cloudIdsOfLinkedImages(qint64 localHistoryId) {
    auto preparing = ready();
    std::shared_ptr<ObjectStore> store = co_await preparing;
    auto reading = store->read([localHistoryId](StoreSession& session) {
        return CloudLinks::cloudIdsOfLinkedImages(session, localHistoryId);
    });
    co_return co_await reading;
}
