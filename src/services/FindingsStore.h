#pragma once

#include "entities/CheckedClasses.h"
#include "entities/Detection.h"
#include "services/DamagedRecord.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

class SqliteConnection;
class StoreSession;

// Two tables beside the collections, derived from what the AI service answered: the detections of
// each stored image (ImageDetection, one row per condition element, each with a checksum that every
// read verifies; a row that does not match is left out) and, per scan, the classes its
// service could detect (ScanCheckedClasses; no row: all three). They are no part of the records:
// an image or scan stored before they existed simply has no rows. Everything here runs inside the
// caller's transaction on the store's thread, so a scan's findings are written with it and go with it.
namespace FindingsStore {

// The checksum kept with each detection row: of its key and values, each with its kind, as written.
qint64 checksumOf(const QVariantList& values);
// Gives the detections of a file from before their checksums one each (run once, in the file's
// migration): what they hold now is what the check then compares with.
void addChecksums(SqliteConnection& db);
// Reads every detection row, naming each whose values do not match its checksum (by its image's id);
// returns how many do.
qint64 checkDetections(SqliteConnection& db, QList<DamagedRecord>& damaged);

// Creates the tables where missing and drops rows whose image or scan is gone (an earlier build
// deletes records without them).
void prepare(SqliteConnection& db);

// Replaces the image's detections.
void putDetections(StoreSession& session, qint64 imageId, const QList<Detection>& detections);
QList<Detection> detectionsOfImage(StoreSession& session, qint64 imageId);
// By image id, for every image of the scan that has any.
QMap<qint64, QList<Detection>> detectionsOfHistory(StoreSession& session, qint64 historyId);

void putCheckedClasses(StoreSession& session, qint64 historyId, const CheckedClasses& classes);
CheckedClasses checkedClassesOf(StoreSession& session, qint64 historyId);
// Only the scans that have a row.
QHash<qint64, CheckedClasses> recordedCheckedClasses(StoreSession& session);

// The deletions that go with deleting records: `select` is an SQL query naming the ids of the records
// about to be deleted, with its parameter ?1 bound to `filterValue` when that is valid; an empty
// `select` stands for every record.
void deleteForImages(SqliteConnection& db, const QString& select, const QVariant& filterValue);
void deleteForHistories(SqliteConnection& db, const QString& select, const QVariant& filterValue);

} // namespace FindingsStore
