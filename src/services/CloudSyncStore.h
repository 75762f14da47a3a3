#pragma once

#include "entities/CheckedClasses.h"
#include "entities/Detection.h"
#include "entities/History.h"
#include "entities/Image.h"

#include <QHash>
#include <QSet>
#include <memory>
#include <qcoro/qcorotask.h>

class ObjectStore;

// What a download did with one cloud scan.
struct CloudScanSettlement {
    // The local scan that stands for it.
    qint64 localId = 0;
    // A record new to this store.
    bool added = false;
    // An existing record that took the cloud copy, which differed from it.
    bool replaced = false;
};

// The store operations of a synchronisation that must look at the stored record and decide in the same
// write transaction, so that an upload, a download and an edit running at once never undo each other.
// Scans are tied to their cloud documents in CloudLinks' tables.
class CloudSyncStore {
public:
    // The process's database, as LocalDbServices opens it.
    CloudSyncStore();
    explicit CloudSyncStore(std::shared_ptr<ObjectStore> store);

    // Marks the scan synced, and links it to the document just added for it, only if the stored record
    // is still the one uploaded: an edit made meanwhile stays unsynced for the next upload, a deletion
    // stays deleted. True when marked.
    QCoro::Task<bool> markHistoryUploaded(History uploaded, qint64 documentCreateTime);

    // Stores the cloud copy of a scan (its id the cloud "id") whose document was last changed at
    // documentTime (a document changed in place is newer than the copy taken before):
    // - a local scan linked to that "id" and timestamp, or the local scan of that id with that
    //   timestamp, takes it, unless it has local edits (unsynced) or is already in step with a
    //   document as new or newer;
    // - a local scan of that id with another timestamp is another device's scan: the copy is kept
    //   under a fresh id instead;
    // - otherwise it is added under its cloud id.
    // The classes its service checked, where the document says, go with a copy that is stored.
    QCoro::Task<CloudScanSettlement> settleCloudScan(History cloudScan, qint64 documentTime,
                                                     std::optional<CheckedClasses> checkedClasses = {});

    // The document ids of the images the local scan already holds.
    QCoro::Task<QSet<qint64>> cloudImageIdsOf(qint64 localHistoryId);
    // Adds an image of the cloud scan (its id the document's "id") to the local scan that stands for
    // it: under its own id when the scan kept its cloud id and the id is free, otherwise under a fresh
    // one, remembered. False, storing nothing, when the scan already holds that image. With
    // bytesStandIn its bytes are the placeholder for a file not fetched (no address yet, or the fetch
    // failed): remembered, so that a later download fetches it once there is an address. The
    // detections, where the document gives them, are kept with it.
    QCoro::Task<bool> addCloudImage(Image cloudImage, qint64 cloudHistoryId, qint64 localHistoryId,
                                    bool bytesStandIn = false,
                                    std::optional<QList<Detection>> detections = std::nullopt);
    // Document id to local id of the images of the local scan that hold the placeholder in place of
    // their file.
    QCoro::Task<QHash<qint64, qint64>> standInImagesOf(qint64 localHistoryId);
    // Puts the fetched file in place of the placeholder of that image, keeping the rest of its record,
    // and forgets that it stood in. False, storing nothing, when the image is gone or no longer
    // stands in.
    QCoro::Task<bool> replaceStandInBytes(qint64 localImageId, QByteArray bytes);

    // Local id to cloud id of the scans kept under an id other than the one they travel under.
    QCoro::Task<QHash<qint64, qint64>> cloudIdsOfMovedScans();
    // Local id to document id of the images of the local scan kept under an id other than their
    // document's.
    QCoro::Task<QHash<qint64, qint64>> cloudIdsOfLinkedImages(qint64 localHistoryId);

private:
    QCoro::Task<std::shared_ptr<ObjectStore>> ready();

    std::shared_ptr<ObjectStore> m_store;
};
