/*
 * Reads and writes the link tables with small prepared statements on the connection of the
 * caller's session. prepare has to come first, since the other functions expect the tables to
 * exist. cloudIdsOfMovedScans and cloudIdsOfLinkedImages lead from local ids to cloud ids, the
 * direction an upload needs, while linkOfCloudScan and standInImagesOf lead from cloud ids back to
 * local records, as a download needs. A missing row is an ordinary answer and comes back as
 * nullopt, false or an absent key.
 */
#include "services/CloudLinks.h"

#include "services/SqliteConnection.h"
#include "services/SqliteStatement.h"
#include "services/StoreSession.h"

namespace {

// Relies on the column order of scanLinkColumns. Result columns count from 0, whereas the bound
// parameters below count from 1.
CloudLinks::ScanLink scanLinkFrom(const SqliteStatement& row) {
    return {row.columnInt64(0), row.columnInt64(1), row.columnInt64(2), row.columnInt64(3)};
}

// Shared by the selects and the insert, so a change of order must be matched in scanLinkFrom and
// in the binds of putScanLink.
const QString scanLinkColumns = QStringLiteral("localId, cloudId, cloudTimestamp, createTime");

} // namespace

namespace CloudLinks {

void prepare(SqliteConnection& db) {
    // Can be repeated on an existing database: the creations skip what is there. The deletions
    // come last because they need the link tables, and they also need "History" and "Image" to
    // exist already.
    db.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS CloudScanLink (localId INTEGER PRIMARY KEY, cloudId INTEGER NOT NULL,"
        " cloudTimestamp INTEGER NOT NULL, createTime INTEGER NOT NULL);"
        "CREATE INDEX IF NOT EXISTS CloudScanLink_cloud ON CloudScanLink (cloudId, cloudTimestamp);"
        "CREATE TABLE IF NOT EXISTS CloudImageLink (localId INTEGER PRIMARY KEY, historyId INTEGER NOT NULL,"
        " cloudId INTEGER NOT NULL);"
        "CREATE INDEX IF NOT EXISTS CloudImageLink_history ON CloudImageLink (historyId);"
        "CREATE TABLE IF NOT EXISTS CloudImageStandIn (localId INTEGER PRIMARY KEY,"
        " historyId INTEGER NOT NULL, cloudId INTEGER NOT NULL);"
        "CREATE INDEX IF NOT EXISTS CloudImageStandIn_history ON CloudImageStandIn (historyId);"
        "DELETE FROM CloudScanLink WHERE localId NOT IN (SELECT id FROM \"History\");"
        "DELETE FROM CloudImageLink WHERE localId NOT IN (SELECT id FROM \"Image\");"
        "DELETE FROM CloudImageStandIn WHERE localId NOT IN (SELECT id FROM \"Image\");"));
}

// The table does not force a cloud id and timestamp to be unique, so the order by localId settles
// which row is returned: if local scans 4 and 9 both carry the pair, the link of 4 is the answer.
std::optional<ScanLink> linkOfCloudScan(StoreSession& session, qint64 cloudId, qint64 cloudTimestamp) {
    SqliteStatement select(
        session.connection().handle(),
        QStringLiteral("SELECT %1 FROM CloudScanLink WHERE cloudId = ?1 AND cloudTimestamp = ?2"
                       " ORDER BY localId LIMIT 1")
            .arg(scanLinkColumns));
    select.bindInt64(1, cloudId);
    select.bindInt64(2, cloudTimestamp);
    if (!select.step()) {
        return std::nullopt;
    }
    return scanLinkFrom(select);
}

// localId is the primary key, so there is at most one row.
std::optional<ScanLink> linkOfLocalScan(StoreSession& session, qint64 localId) {
    SqliteStatement select(
        session.connection().handle(),
        QStringLiteral("SELECT %1 FROM CloudScanLink WHERE localId = ?1").arg(scanLinkColumns));
    select.bindInt64(1, localId);
    if (!select.step()) {
        return std::nullopt;
    }
    return scanLinkFrom(select);
}

// Replaces the whole row of that localId. To change only createTime, the caller still has to pass
// the other values, best taken from the link it has read.
void putScanLink(StoreSession& session, const ScanLink& link) {
    SqliteStatement insert(session.connection().handle(),
                           QStringLiteral("INSERT OR REPLACE INTO CloudScanLink (%1) VALUES (?1, ?2, ?3, ?4)")
                               .arg(scanLinkColumns));
    insert.bindInt64(1, link.localId);
    insert.bindInt64(2, link.cloudId);
    insert.bindInt64(3, link.cloudTimestamp);
    insert.bindInt64(4, link.createTime);
    insert.step();
}

// Removing a link that does not exist changes nothing.
void removeScanLink(StoreSession& session, qint64 localId) {
    SqliteStatement remove(session.connection().handle(),
                           QStringLiteral("DELETE FROM CloudScanLink WHERE localId = ?1"));
    remove.bindInt64(1, localId);
    remove.step();
}

// Holds the exceptions only: a link from 7 to 3 gives the entry 7 -> 3, while a link from 5 to 5
// is left out. Look ids up with the local id as the default value.
QHash<qint64, qint64> cloudIdsOfMovedScans(StoreSession& session) {
    SqliteStatement select(
        session.connection().handle(),
        QStringLiteral("SELECT localId, cloudId FROM CloudScanLink WHERE localId <> cloudId"));
    QHash<qint64, qint64> moved;
    while (select.step()) {
        moved.insert(select.columnInt64(0), select.columnInt64(1));
    }
    return moved;
}

QSet<qint64> cloudImageIdsOf(StoreSession& session, qint64 localHistoryId) {
    // The first half takes images without a link, whose own id is the document's; the second takes
    // the cloud ids of the linked ones. If a scan holds images 1, 2 and 9, and 9 is linked to 4,
    // the result is 1, 2 and 4. Images holding the placeholder are included, so being in this set
    // does not mean that the file was fetched.
    SqliteStatement select(session.connection().handle(),
                           QStringLiteral("SELECT id FROM \"Image\" WHERE historyId = ?1"
                                          " AND id NOT IN (SELECT localId FROM CloudImageLink)"
                                          " UNION SELECT cloudId FROM CloudImageLink WHERE historyId = ?1"));
    select.bindInt64(1, localHistoryId);
    QSet<qint64> ids;
    while (select.step()) {
        ids.insert(select.columnInt64(0));
    }
    return ids;
}

namespace {

// Both image tables hold rows of (local image id, local scan id, cloud image id); the table name is ours.
void putImageRow(StoreSession& session, const QString& table, qint64 localImageId, qint64 localHistoryId,
                 qint64 cloudImageId) {
    // SQL parameters can stand for values but not for a table name, hence the concatenation.
    // Callers must pass a fixed name, never outside text.
    SqliteStatement insert(session.connection().handle(),
                           QStringLiteral("INSERT OR REPLACE INTO ") + table +
                               QStringLiteral(" (localId, historyId, cloudId) VALUES (?1, ?2, ?3)"));
    insert.bindInt64(1, localImageId);
    insert.bindInt64(2, localHistoryId);
    insert.bindInt64(3, cloudImageId);
    insert.step();
}

} // namespace

void putImageLink(StoreSession& session, qint64 localImageId, qint64 localHistoryId, qint64 cloudImageId) {
    putImageRow(session, QStringLiteral("CloudImageLink"), localImageId, localHistoryId, cloudImageId);
}

// Images without a link are absent, so a lookup should fall back to the local id, as with the
// moved scans.
QHash<qint64, qint64> cloudIdsOfLinkedImages(StoreSession& session, qint64 localHistoryId) {
    SqliteStatement select(
        session.connection().handle(),
        QStringLiteral("SELECT localId, cloudId FROM CloudImageLink WHERE historyId = ?1"));
    select.bindInt64(1, localHistoryId);
    QHash<qint64, qint64> linked;
    while (select.step()) {
        linked.insert(select.columnInt64(0), select.columnInt64(1));
    }
    return linked;
}

// Keyed the other way round from cloudIdsOfLinkedImages: the document's id is the key and the
// local id the value, which is why the select names cloudId first. Should two rows share a
// cloudId, the one read last stays in the hash.
QHash<qint64, qint64> standInImagesOf(StoreSession& session, qint64 localHistoryId) {
    SqliteStatement select(
        session.connection().handle(),
        QStringLiteral("SELECT cloudId, localId FROM CloudImageStandIn WHERE historyId = ?1"));
    select.bindInt64(1, localHistoryId);
    QHash<qint64, qint64> standIns;
    while (select.step()) {
        standIns.insert(select.columnInt64(0), select.columnInt64(1));
    }
    return standIns;
}

bool isStandIn(StoreSession& session, qint64 localImageId) {
    SqliteStatement select(session.connection().handle(),
                           QStringLiteral("SELECT 1 FROM CloudImageStandIn WHERE localId = ?1"));
    select.bindInt64(1, localImageId);
    // The selected 1 is never read; that a row exists is the whole answer.
    return select.step();
}

void putStandIn(StoreSession& session, qint64 localImageId, qint64 localHistoryId, qint64 cloudImageId) {
    putImageRow(session, QStringLiteral("CloudImageStandIn"), localImageId, localHistoryId, cloudImageId);
}

// Takes the image out of standInImagesOf, so it no longer counts as waiting for its file. A row in
// CloudImageLink stays, because the image keeps its local id.
void removeStandIn(StoreSession& session, qint64 localImageId) {
    SqliteStatement remove(session.connection().handle(),
                           QStringLiteral("DELETE FROM CloudImageStandIn WHERE localId = ?1"));
    remove.bindInt64(1, localImageId);
    remove.step();
}

// The select must yield local image ids, as it is matched against localId in both tables. If it
// reads the image records themselves, this has to run before they are deleted, or it finds
// nothing.
void deleteForImages(SqliteConnection& db, const QString& select, const QVariant& filterValue) {
    db.deleteWhereIn(QStringLiteral("CloudImageLink"), QStringLiteral("localId"), select, filterValue);
    db.deleteWhereIn(QStringLiteral("CloudImageStandIn"), QStringLiteral("localId"), select, filterValue);
}

// Covers the scan links only. The image tables also carry a historyId but are not touched here, so
// deleting a scan with its images needs deleteForImages as well.
void deleteForHistories(SqliteConnection& db, const QString& select, const QVariant& filterValue) {
    db.deleteWhereIn(QStringLiteral("CloudScanLink"), QStringLiteral("localId"), select, filterValue);
}

} // namespace CloudLinks
