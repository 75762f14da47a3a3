#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QVariant>
#include <optional>

class SqliteConnection;
class StoreSession;

// Two tables beside the collections that tie local records to the cloud documents they are in step
// with. Two devices of one user count their ids from 1 each, so a cloud scan is known by its "id" and
// its "timestamp" together, and may be kept here under another local id:
// - CloudScanLink: per local scan, the cloud "id" and timestamp it travels under and the creation
//   time of the newest scan document the local record is known to match;
// - CloudImageLink: per local image kept under an id other than its document's "id", that "id";
// - CloudImageStandIn: per local image stored with the placeholder bytes because its file could not
//   be fetched, the document's "id", so that a later download fetches the file again.
// They are no part of the records: a scan without a row travels under its own id and timestamp.
// Everything here runs inside the caller's transaction on the store's thread.
namespace CloudLinks {

struct ScanLink {
    qint64 localId = 0;
    qint64 cloudId = 0;
    // Milliseconds since the epoch, as the records keep their timestamps.
    qint64 cloudTimestamp = 0;
    // Nanoseconds since the epoch.
    qint64 createTime = 0;
};

// Creates the tables where missing and drops rows whose record is gone (an earlier build deletes
// records without them).
void prepare(SqliteConnection& db);

std::optional<ScanLink> linkOfCloudScan(StoreSession& session, qint64 cloudId, qint64 cloudTimestamp);
std::optional<ScanLink> linkOfLocalScan(StoreSession& session, qint64 localId);
void putScanLink(StoreSession& session, const ScanLink& link);
void removeScanLink(StoreSession& session, qint64 localId);
// The cloud id of every linked local scan whose cloud id is not its own.
QHash<qint64, qint64> cloudIdsOfMovedScans(StoreSession& session);

// The document ids of the images of a local scan that the store already holds: those kept under their
// own id and those kept under another one.
QSet<qint64> cloudImageIdsOf(StoreSession& session, qint64 localHistoryId);
void putImageLink(StoreSession& session, qint64 localImageId, qint64 localHistoryId, qint64 cloudImageId);
// Local id to document id of the images of a local scan kept under an id other than their document's.
QHash<qint64, qint64> cloudIdsOfLinkedImages(StoreSession& session, qint64 localHistoryId);

// Document id to local id of the images of a local scan that hold the placeholder in place of their file.
QHash<qint64, qint64> standInImagesOf(StoreSession& session, qint64 localHistoryId);
bool isStandIn(StoreSession& session, qint64 localImageId);
void putStandIn(StoreSession& session, qint64 localImageId, qint64 localHistoryId, qint64 cloudImageId);
void removeStandIn(StoreSession& session, qint64 localImageId);

// The deletions that go with deleting records, as FindingsStore's.
void deleteForImages(SqliteConnection& db, const QString& select, const QVariant& filterValue);
void deleteForHistories(SqliteConnection& db, const QString& select, const QVariant& filterValue);

} // namespace CloudLinks
