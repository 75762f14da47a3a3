#include "services/FindingsStore.h"

#include "services/SqliteConnection.h"
#include "services/SqliteStatement.h"
#include "services/StoreSession.h"

namespace {

QVariant optionalValue(const std::optional<double>& value) {
    return value ? QVariant(*value) : QVariant();
}

Detection detectionFrom(const SqliteStatement& row, int first) {
    Detection detection;
    detection.name = row.columnText(first);
    if (!row.columnIsNull(first + 1)) {
        detection.confidence = row.columnDouble(first + 1);
    }
    if (!row.columnIsNull(first + 2)) {
        detection.box = QRectF(row.columnDouble(first + 2), row.columnDouble(first + 3),
                               row.columnDouble(first + 4), row.columnDouble(first + 5));
    }
    if (!row.columnIsNull(first + 6)) {
        detection.element = row.columnText(first + 6);
    }
    return detection;
}

const QString detectionColumns = QStringLiteral("name, confidence, x, y, width, height, element");

void deleteWhere(SqliteConnection& db, const QString& table, const QString& column, const QString& select,
                 const QVariant& filterValue) {
    if (select.isEmpty()) {
        db.exec(QStringLiteral("DELETE FROM %1").arg(table));
        return;
    }
    SqliteStatement remove(db.handle(),
                           QStringLiteral("DELETE FROM %1 WHERE %2 IN (%3)").arg(table, column, select));
    if (filterValue.isValid()) {
        remove.bind(1, filterValue);
    }
    remove.step();
}

} // namespace

namespace FindingsStore {

void prepare(SqliteConnection& db) {
    // Clustered by image: a scan's detections are read, and deleted, together.
    db.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS ImageDetection (imageId INTEGER NOT NULL, ordinal INTEGER NOT NULL,"
        " name TEXT NOT NULL, confidence REAL, x REAL, y REAL, width REAL, height REAL, element TEXT,"
        " PRIMARY KEY (imageId, ordinal)) WITHOUT ROWID;"
        "CREATE TABLE IF NOT EXISTS ScanCheckedClasses (historyId INTEGER PRIMARY KEY,"
        " classes TEXT NOT NULL);"
        "DELETE FROM ImageDetection WHERE imageId NOT IN (SELECT id FROM \"Image\");"
        "DELETE FROM ScanCheckedClasses WHERE historyId NOT IN (SELECT id FROM \"History\");"));
}

void putDetections(StoreSession& session, qint64 imageId, const QList<Detection>& detections) {
    // Run once per stored image: prepared once per session.
    static const QString removeSql = QStringLiteral("DELETE FROM ImageDetection WHERE imageId = ?1");
    static const QString insertSql = QStringLiteral("INSERT INTO ImageDetection (imageId, ordinal, %1)"
                                                    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)")
                                         .arg(detectionColumns);
    SqliteStatement& remove = session.cachedStatement(removeSql);
    remove.bindInt64(1, imageId);
    remove.step();
    remove.reset();
    if (detections.isEmpty()) {
        return;
    }
    SqliteStatement& insert = session.cachedStatement(insertSql);
    for (qsizetype i = 0; i < detections.size(); ++i) {
        const Detection& detection = detections.at(i);
        insert.reset();
        insert.bindInt64(1, imageId);
        insert.bindInt64(2, i);
        insert.bind(3, detection.name);
        insert.bind(4, optionalValue(detection.confidence));
        const std::optional<QRectF>& box = detection.box;
        insert.bind(5, box ? QVariant(box->x()) : QVariant());
        insert.bind(6, box ? QVariant(box->y()) : QVariant());
        insert.bind(7, box ? QVariant(box->width()) : QVariant());
        insert.bind(8, box ? QVariant(box->height()) : QVariant());
        insert.bind(9, detection.element.isEmpty() ? QVariant() : QVariant(detection.element));
        insert.step();
    }
    insert.reset();
}

QList<Detection> detectionsOfImage(StoreSession& session, qint64 imageId) {
    SqliteStatement select(session.connection().handle(),
                           QStringLiteral("SELECT %1 FROM ImageDetection WHERE imageId = ?1 ORDER BY ordinal")
                               .arg(detectionColumns));
    select.bindInt64(1, imageId);
    QList<Detection> detections;
    while (select.step()) {
        detections.append(detectionFrom(select, 0));
    }
    return detections;
}

QMap<qint64, QList<Detection>> detectionsOfHistory(StoreSession& session, qint64 historyId) {
    SqliteStatement select(session.connection().handle(),
                           QStringLiteral("SELECT d.imageId, %1 FROM ImageDetection d WHERE d.imageId IN"
                                          " (SELECT id FROM \"Image\" WHERE historyId = ?1)"
                                          " ORDER BY d.imageId, d.ordinal")
                               .arg(detectionColumns));
    select.bindInt64(1, historyId);
    QMap<qint64, QList<Detection>> detections;
    while (select.step()) {
        detections[select.columnInt64(0)].append(detectionFrom(select, 1));
    }
    return detections;
}

void putCheckedClasses(StoreSession& session, qint64 historyId, const CheckedClasses& classes) {
    SqliteStatement insert(
        session.connection().handle(),
        QStringLiteral("INSERT OR REPLACE INTO ScanCheckedClasses (historyId, classes) VALUES (?1, ?2)"));
    insert.bindInt64(1, historyId);
    insert.bind(2, classes.names().join(QLatin1Char(',')));
    insert.step();
    session.noteCheckedClasses(historyId, classes);
}

CheckedClasses checkedClassesOf(StoreSession& session, qint64 historyId) {
    SqliteStatement select(session.connection().handle(),
                           QStringLiteral("SELECT classes FROM ScanCheckedClasses WHERE historyId = ?1"));
    select.bindInt64(1, historyId);
    if (!select.step()) {
        return CheckedClasses::all();
    }
    return CheckedClasses::fromNames(select.columnText(0).split(QLatin1Char(',')));
}

QHash<qint64, CheckedClasses> recordedCheckedClasses(StoreSession& session) {
    SqliteStatement select(session.connection().handle(),
                           QStringLiteral("SELECT historyId, classes FROM ScanCheckedClasses"));
    QHash<qint64, CheckedClasses> recorded;
    while (select.step()) {
        recorded.insert(select.columnInt64(0),
                        CheckedClasses::fromNames(select.columnText(1).split(QLatin1Char(','))));
    }
    return recorded;
}

void deleteForImages(SqliteConnection& db, const QString& select, const QVariant& filterValue) {
    deleteWhere(db, QStringLiteral("ImageDetection"), QStringLiteral("imageId"), select, filterValue);
}

void deleteForHistories(SqliteConnection& db, const QString& select, const QVariant& filterValue) {
    deleteWhere(db, QStringLiteral("ScanCheckedClasses"), QStringLiteral("historyId"), select, filterValue);
}

} // namespace FindingsStore
