/*
 * Writes, reads and verifies the trees and ground points of scans in three tables. A Table
 * constant describes each one, and its column list builds the SQL, fixes the order of the bound
 * values and sets what the checksum covers. insert() adds the checksum on writing and matches()
 * computes it again on reading, for both treesOf() and check(). prepare() has to run first, as the
 * other functions expect the tables to exist.
 */
#include "services/TreeStore.h"

#include "services/DatabaseError.h"
#include "services/FindingsStore.h"
#include "services/SqliteConnection.h"
#include "services/SqliteStatement.h"
#include "services/StoreSession.h"

#include <QLoggingCategory>
#include <QStringList>

Q_LOGGING_CATEGORY(lcTrees, "verdalis.trees")

namespace {

// Describes one table for the shared helpers. A change to its columns must be made together in
// prepare(), in the value list of put() and in the column numbers of treesOf(), which all follow
// the same order.
struct Table {
    QLatin1String name;
    // The key and values, in the order their checksum takes them.
    QLatin1String columns;
    // How many leading columns form the key; with two, check() also names the second in its
    // report.
    int keyColumns;
};

const Table kCounts{QLatin1String("ScanTreeCount"), QLatin1String("historyId, detections, unplaced, radiusM"),
                    1};
const Table kTrees{
    QLatin1String("ScanTree"),
    QLatin1String("historyId, treeId, latitude, longitude, errorM, classes, confidence, imageIds,"
                  " detections"),
    2};
// The key is the image and ordinal, with historyId a plain value in third place. A detection
// stored again under the same key therefore replaces the row, even one of another scan.
const Table kGround{
    QLatin1String("DetectionGround"),
    QLatin1String("imageId, ordinal, historyId, name, confidence, latitude, longitude, errorM,"
                  " treeId"),
    2};

// Counts the comma-separated names, without the checksum: 4 for kCounts, 9 for kTrees.
int columnCount(const Table& table) {
    return int(QString(table.columns).split(QLatin1Char(',')).size());
}

// An absent value becomes an invalid QVariant, not 0, so that it stays distinct from a real zero;
// optionalColumn() is the counterpart on reading.
QVariant optionalReal(const std::optional<double>& value) {
    return value ? QVariant(*value) : QVariant();
}

// Ids 3 and 17 become "3,17"; an empty list becomes an empty text.
QString idsText(const QList<qint64>& ids) {
    QStringList texts;
    texts.reserve(ids.size());
    for (const qint64 id : ids) {
        texts.append(QString::number(id));
    }
    return texts.join(QLatin1Char(','));
}

// Skipping empty parts turns an empty text back into an empty list; otherwise it would give a
// single id 0.
QList<qint64> idsOf(const QString& text) {
    QList<qint64> ids;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        ids.append(part.toLongLong());
    }
    return ids;
}

// Writes one row with a statement made by insertSql(), which is reset first so that one prepared
// statement serves many rows. The values must come in the order of the table's columns; the
// checksum takes the parameter after them, the fifth for a count row.
void insert(SqliteStatement& statement, const QVariantList& values) {
    statement.reset();
    for (int i = 0; i < values.size(); ++i) {
        statement.bind(i + 1, values.at(i));
    }
    statement.bindInt64(int(values.size()) + 1, FindingsStore::checksumOf(values));
    statement.step();
}

// The extra place is the checksum's. For kCounts the result ends in "radiusM, checksum) VALUES
// (?1, ?2, ?3, ?4, ?5)".
QString insertSql(const Table& table) {
    QStringList places;
    for (int i = 1; i <= columnCount(table) + 1; ++i) {
        places.append(QStringLiteral("?%1").arg(i));
    }
    return QStringLiteral("INSERT OR REPLACE INTO %1 (%2, checksum) VALUES (%3)")
        .arg(table.name, table.columns, places.join(QStringLiteral(", ")));
}

// Expects a query that selects the table's columns first and in order; the checksum behind them is
// left out, since it cannot cover itself.
QVariantList valuesOf(const SqliteStatement& row, const Table& table) {
    QVariantList values;
    for (int i = 0; i < columnCount(table); ++i) {
        values.append(row.columnValue(i));
    }
    return values;
}

// The row (read as `columns, checksum`) holds what was written with its checksum.
bool matches(const SqliteStatement& row, const Table& table) {
    // Columns count from 0, so the number of columns is also the index of the checksum after them.
    const int n = columnCount(table);
    // A missing checksum counts as a mismatch. It is tested first because SQLite reads NULL as the
    // integer 0.
    return !row.columnIsNull(n) && row.columnInt64(n) == FindingsStore::checksumOf(valuesOf(row, table));
}

// SQLite reads NULL as 0.0, which would pass for a real confidence of zero, hence the test first.
std::optional<double> optionalColumn(const SqliteStatement& row, int column) {
    return row.columnIsNull(column) ? std::nullopt : std::optional(row.columnDouble(column));
}

} // namespace

namespace TreeStore {

// Can be run again on a prepared database. The tables are created before the clean-up that deletes
// from them, and History and Image must already exist. Ground points are dropped by their image,
// the other rows by their scan.
void prepare(SqliteConnection& db) {
    db.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS ScanTreeCount (historyId INTEGER PRIMARY KEY, detections INTEGER NOT "
        "NULL,"
        " unplaced INTEGER NOT NULL, radiusM REAL NOT NULL, checksum INTEGER);"
        "CREATE TABLE IF NOT EXISTS ScanTree (historyId INTEGER NOT NULL, treeId INTEGER NOT NULL,"
        " latitude REAL NOT NULL, longitude REAL NOT NULL, errorM REAL NOT NULL, classes TEXT NOT NULL,"
        " confidence REAL, imageIds TEXT NOT NULL, detections INTEGER NOT NULL, checksum INTEGER,"
        " PRIMARY KEY (historyId, treeId)) WITHOUT ROWID;"
        "CREATE TABLE IF NOT EXISTS DetectionGround (imageId INTEGER NOT NULL, ordinal INTEGER NOT NULL,"
        " historyId INTEGER NOT NULL, name TEXT NOT NULL, confidence REAL, latitude REAL NOT NULL,"
        " longitude REAL NOT NULL, errorM REAL NOT NULL, treeId INTEGER NOT NULL, checksum INTEGER,"
        " PRIMARY KEY (imageId, ordinal)) WITHOUT ROWID;"
        "CREATE INDEX IF NOT EXISTS DetectionGroundOfScan ON DetectionGround (historyId);"
        "DELETE FROM ScanTreeCount WHERE historyId NOT IN (SELECT id FROM \"History\");"
        "DELETE FROM ScanTree WHERE historyId NOT IN (SELECT id FROM \"History\");"
        "DELETE FROM DetectionGround WHERE imageId NOT IN (SELECT id FROM \"Image\");"));
}

// Deletes the scan's old rows, then writes the new ones; the caller's transaction keeps a
// half-replaced scan from being stored. A count row is written even when there are no trees, which
// lets treesOf() tell an empty result from a scan that never had one stored.
void put(StoreSession& session, qint64 historyId, const ScanTrees& trees) {
    SqliteConnection& db = session.connection();
    for (const QLatin1String table : {kCounts.name, kTrees.name}) {
        SqliteStatement remove(db.handle(), QStringLiteral("DELETE FROM %1 WHERE historyId = ?1").arg(table));
        remove.bindInt64(1, historyId);
        remove.step();
    }
    SqliteStatement removeGround(db.handle(),
                                 QStringLiteral("DELETE FROM DetectionGround WHERE historyId = ?1"));
    // Replacement by key alone would leave behind the points of detections that are no longer
    // placed.
    removeGround.bindInt64(1, historyId);
    removeGround.step();

    SqliteStatement counts(db.handle(), insertSql(kCounts));
    insert(counts, {QVariant(historyId), QVariant(trees.detectionCount), QVariant(trees.unplacedCount),
                    QVariant(trees.radiusM)});
    SqliteStatement treeRows(db.handle(), insertSql(kTrees));
    for (const Tree& tree : trees.trees) {
        // The classes are joined by commas and split at them again in treesOf(), so a class name
        // must not contain one.
        insert(treeRows, {QVariant(historyId), QVariant(tree.id), QVariant(tree.latitude),
                          QVariant(tree.longitude), QVariant(tree.errorM),
                          QVariant(tree.classes.join(QLatin1Char(','))), optionalReal(tree.bestConfidence),
                          QVariant(idsText(tree.imageIds)), QVariant(tree.detectionCount)});
    }
    SqliteStatement groundRows(db.handle(), insertSql(kGround));
    for (const PlacedDetection& placed : trees.placed) {
        insert(groundRows,
               {QVariant(placed.imageId), QVariant(placed.ordinal), QVariant(historyId),
                QVariant(placed.name), optionalReal(placed.confidence), QVariant(placed.ground.latitude),
                QVariant(placed.ground.longitude), QVariant(placed.ground.errorM), QVariant(placed.treeId)});
    }
}

// The count row decides whether there is a result at all. Damaged tree or ground rows are skipped
// one by one while the totals stay as stored, so detectionCount and the lists need not agree.
std::optional<ScanTrees> treesOf(StoreSession& session, qint64 historyId) {
    SqliteConnection& db = session.connection();
    SqliteStatement counts(
        db.handle(),
        QStringLiteral("SELECT %1, checksum FROM ScanTreeCount WHERE historyId = ?1").arg(kCounts.columns));
    counts.bindInt64(1, historyId);
    if (!counts.step()) {
        return std::nullopt;
    }
    if (!matches(counts, kCounts)) {
        qCWarning(lcTrees) << "Left out the trees of scan" << historyId
                           << "whose counts do not match the checksum written with them";
        return std::nullopt;
    }
    ScanTrees trees;
    // Column 0 is the historyId already asked for, so the values start at 1.
    trees.detectionCount = counts.columnInt64(1);
    trees.unplacedCount = counts.columnInt64(2);
    trees.radiusM = counts.columnDouble(3);

    SqliteStatement treeRows(
        db.handle(), QStringLiteral("SELECT %1, checksum FROM ScanTree WHERE historyId = ?1 ORDER BY treeId")
                         .arg(kTrees.columns));
    treeRows.bindInt64(1, historyId);
    while (treeRows.step()) {
        if (!matches(treeRows, kTrees)) {
            qCWarning(lcTrees) << "Left out tree" << treeRows.columnInt64(1) << "of scan" << historyId
                               << "whose values do not match the checksum written with them";
            // Placed detections of a tree left out here are still returned, so a treeId may have
            // no match in trees.
            continue;
        }
        Tree tree;
        tree.id = treeRows.columnInt64(1);
        tree.latitude = treeRows.columnDouble(2);
        tree.longitude = treeRows.columnDouble(3);
        tree.errorM = treeRows.columnDouble(4);
        tree.classes = treeRows.columnText(5).split(QLatin1Char(','), Qt::SkipEmptyParts);
        tree.bestConfidence = optionalColumn(treeRows, 6);
        tree.imageIds = idsOf(treeRows.columnText(7));
        tree.detectionCount = treeRows.columnInt64(8);
        trees.trees.append(tree);
    }

    SqliteStatement groundRows(db.handle(),
                               QStringLiteral("SELECT %1, checksum FROM DetectionGround WHERE historyId = ?1"
                                              " ORDER BY imageId, ordinal")
                                   .arg(kGround.columns));
    groundRows.bindInt64(1, historyId);
    while (groundRows.step()) {
        if (!matches(groundRows, kGround)) {
            qCWarning(lcTrees) << "Left out the ground point of detection" << groundRows.columnInt64(1)
                               << "of image" << groundRows.columnInt64(0)
                               << "whose values do not match the checksum written with them";
            continue;
        }
        // Column 2, the historyId, is passed over, as the query already fixes it.
        PlacedDetection placed;
        placed.imageId = groundRows.columnInt64(0);
        placed.ordinal = groundRows.columnInt64(1);
        placed.name = groundRows.columnText(3);
        placed.confidence = optionalColumn(groundRows, 4);
        placed.ground =
            GroundPoint{groundRows.columnDouble(5), groundRows.columnDouble(6), groundRows.columnDouble(7)};
        placed.treeId = groundRows.columnInt64(8);
        trees.placed.append(placed);
    }
    return trees;
}

// Goes through whole tables, whatever the scan, and adds to damaged without clearing it. The
// result counts matching rows of all three tables together.
qint64 check(SqliteConnection& db, QList<DamagedRecord>& damaged) {
    qint64 readable = 0;
    for (const Table& table : {kCounts, kTrees, kGround}) {
        SqliteStatement rows(db.handle(),
                             QStringLiteral("SELECT %1, checksum FROM %2").arg(table.columns, table.name));
        // Holds the first key column of the latest row read, to say where reading broke off; it
        // stays 0 if not even the first row could be read.
        qint64 last = 0;
        try {
            while (rows.step()) {
                last = rows.columnInt64(0);
                if (!matches(rows, table)) {
                    // A damaged tree 3 of scan 12 is listed as record 12 of ScanTree, with "its
                    // row 3" in the text.
                    damaged.append(
                        {QString(table.name), last,
                         table.keyColumns == 1
                             ? QStringLiteral("its row does not match the checksum written with it")
                             : QStringLiteral("its row %1 does not match the checksum written with it")
                                   .arg(rows.columnInt64(1))});
                    continue;
                }
                ++readable;
            }
        } catch (const DatabaseError& error) {
            // A read error ends only this table; the loop goes on with the next, and the rows
            // counted so far still count.
            damaged.append(
                {QString(table.name), last,
                 QStringLiteral("the rows from this one on cannot be read: %1").arg(error.message())});
        }
    }
    return readable;
}

// Only ground points belong to a single image. Trees stay, and their imageIds may go on naming a
// deleted image.
void deleteForImages(SqliteConnection& db, const QString& select, const QVariant& filterValue) {
    db.deleteWhereIn(kGround.name, QStringLiteral("imageId"), select, filterValue);
}

// Removes count and tree rows only; ground points are deleted by image, in deleteForImages().
void deleteForHistories(SqliteConnection& db, const QString& select, const QVariant& filterValue) {
    db.deleteWhereIn(kCounts.name, QStringLiteral("historyId"), select, filterValue);
    db.deleteWhereIn(kTrees.name, QStringLiteral("historyId"), select, filterValue);
}

} // namespace TreeStore
