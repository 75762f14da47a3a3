#pragma once

#include "services/DamagedRecord.h"
#include "trees/ScanTrees.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

class SqliteConnection;
class StoreSession;

// A scan's trees and its detections' ground points, in tables beside the detections: ScanTreeCount
// (one row a scan: its detections, how many stayed unplaced, the merge radius), ScanTree (one row a
// tree) and DetectionGround (one row a placed detection). Every row carries a checksum of its key and
// values that each read verifies; a row that does not match is left out. A scan stored before them has
// no rows. Everything here runs inside the caller's transaction on the store's thread.
namespace TreeStore {

// Creates the tables where missing and drops rows whose scan or image is gone.
void prepare(SqliteConnection& db);

// Replaces the scan's trees.
void put(StoreSession& session, qint64 historyId, const ScanTrees& trees);
// Nothing when the scan has no trees stored (stored before them, or its count row is damaged).
std::optional<ScanTrees> treesOf(StoreSession& session, qint64 historyId);

// Reads every row of the three tables, naming each whose values do not match its checksum; returns
// how many do.
qint64 check(SqliteConnection& db, QList<DamagedRecord>& damaged);

// As FindingsStore's: `select` names the ids of the records about to be deleted, empty for all.
void deleteForImages(SqliteConnection& db, const QString& select, const QVariant& filterValue);
void deleteForHistories(SqliteConnection& db, const QString& select, const QVariant& filterValue);

} // namespace TreeStore
