/*
 * Stores and reads back the detections of images and the checked classes of scans, and finds
 * detection rows that have changed or cannot be read. A detection is turned into a list of nine
 * values by rowValues(), and checksumOf() digests that list; reading takes the same nine columns
 * back through rowValuesOf() and compares. Writing and reading therefore have to agree on the
 * order and kind of the values, which checkedColumns fixes. prepare() has to run before the other
 * calls find their tables, while addChecksums() upgrades a table that lacks the checksum column.
 */
#include "services/FindingsStore.h"

#include "services/DatabaseError.h"
#include "services/SqliteConnection.h"
#include "services/SqliteStatement.h"
#include "services/StoreSession.h"

#include <QLoggingCategory>
#include <QtEndian>
#include <bit>
#include <limits>
#include <sqlite3.h>

Q_LOGGING_CATEGORY(lcFindings, "verdalis.findings")

namespace {

// `first` is the column of the name; the other six follow in the order of detectionColumns. NULL
// columns leave the optional fields unset.
Detection detectionFrom(const SqliteStatement& row, int first) {
    Detection detection;
    detection.name = row.columnText(first);
    if (!row.columnIsNull(first + 1)) {
        detection.confidence = row.columnDouble(first + 1);
    }
    // x stands for the whole box: rowValues() writes the four numbers together or leaves all four
    // NULL.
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
// The key, the values and the checksum of a row, in this order.
const QString checkedColumns = QStringLiteral("imageId, ordinal, %1, checksum").arg(detectionColumns);
// The image id, the ordinal and the seven detection columns. Counted from 0, the same number is
// also the index of the checksum column, while its bound parameter, counted from 1, is 10.
constexpr int kCheckedValues = 9;

// The values in the order of checkedColumns, ready both to bind and to digest. What a detection
// lacks becomes an invalid QVariant, stored as NULL, so a missing confidence stays distinct from a
// confidence of 0.
QVariantList rowValues(qint64 imageId, qint64 ordinal, const Detection& detection) {
    const std::optional<QRectF>& box = detection.box;
    const auto real = [](bool present, double value) {
        return present ? QVariant(value) : QVariant();
    };
    return {QVariant(imageId),
            QVariant(ordinal),
            QVariant(detection.name),
            real(detection.confidence.has_value(), detection.confidence.value_or(0)),
            real(box.has_value(), box ? box->x() : 0),
            real(box.has_value(), box ? box->y() : 0),
            real(box.has_value(), box ? box->width() : 0),
            real(box.has_value(), box ? box->height() : 0),
            detection.element.isEmpty() ? QVariant() : QVariant(detection.element)};
}

// Takes the columns as stored instead of going through a Detection, so a difference that the
// conversion would hide still changes the checksum.
QVariantList rowValuesOf(const SqliteStatement& row) {
    QVariantList values;
    for (int i = 0; i < kCheckedValues; ++i) {
        values.append(row.columnValue(i));
    }
    return values;
}

// The row of `row` (read with checkedColumns) holds what was written with its checksum.
bool matchesChecksum(const SqliteStatement& row) {
    // A row without a checksum counts as damaged, like one whose checksum differs.
    return !row.columnIsNull(kCheckedValues) &&
           row.columnInt64(kCheckedValues) == FindingsStore::checksumOf(rowValuesOf(row));
}

void warnDamaged(const SqliteStatement& row) {
    qCWarning(lcFindings).noquote() << "Left out detection" << row.columnInt64(1) << "of image"
                                    << row.columnInt64(0)
                                    << "whose values do not match the checksum written with them";
}

} // namespace

namespace FindingsStore {

// The digest is kept in the file, so changing this encoding makes every stored row fail its check
// unless the checksums are rewritten. The integer 1 and the real 1.0 give different bytes, as
// their kind letters differ.
qint64 checksumOf(const QVariantList& values) {
    // Each value with its kind, so that a changed kind tells too.
    QByteArray bytes;
    // A fixed byte order gives the same checksum for the same values on every machine.
    const auto append = [&bytes](auto number) {
        const auto little = qToLittleEndian(number);
        bytes.append(reinterpret_cast<const char*>(&little), sizeof little);
    };
    for (const QVariant& value : values) {
        if (!value.isValid() || value.isNull()) {
            bytes.append('n');
            continue;
        }
        switch (value.typeId()) {
        // Both integer widths are written as 64 bits, so the checksum does not depend on which of
        // them a value arrives in.
        case QMetaType::Int:
        case QMetaType::LongLong:
            bytes.append('i');
            append(qint64(value.toLongLong()));
            break;
        case QMetaType::Double: {
            bytes.append('r');
            // The exact bits, with no rounding through text.
            append(std::bit_cast<quint64>(value.toDouble()));
            break;
        }
        default: {
            const QByteArray text =
                value.typeId() == QMetaType::QByteArray ? value.toByteArray() : value.toString().toUtf8();
            bytes.append(value.typeId() == QMetaType::QByteArray ? 'b' : 't');
            // The length keeps neighbouring texts apart: without it, "ab" then "c" would differ
            // from "a" then "bc" only by where the kind letter falls. "rust" takes nine bytes: the
            // letter t, four for the length, four for the text.
            append(quint32(text.size()));
            bytes.append(text);
            break;
        }
        }
    }
    return StoreSession::checksumOf(bytes);
}

// Adding a column that is already there is an error in SQLite, so this cannot run twice on one
// table.
void addChecksums(SqliteConnection& db) {
    if (db.queryInt64(QStringLiteral(
            "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'ImageDetection'")) == 0) {
        return; // made with the column by prepare()
    }
    db.exec(QStringLiteral("ALTER TABLE ImageDetection ADD COLUMN checksum INTEGER"));
    SqliteStatement select(db.handle(), QStringLiteral("SELECT %1 FROM ImageDetection").arg(checkedColumns));
    SqliteStatement update(
        db.handle(),
        QStringLiteral("UPDATE ImageDetection SET checksum = ?1 WHERE imageId = ?2 AND ordinal = ?3"));
    // The update touches no key column, so a row keeps its place in the scan. The old checksum is
    // not among the digested values, so meeting a row twice would only store the same number
    // again.
    while (select.step()) {
        update.reset();
        update.bindInt64(1, checksumOf(rowValuesOf(select)));
        update.bindInt64(2, select.columnInt64(0));
        update.bindInt64(3, select.columnInt64(1));
        update.step();
    }
}

// Scans the rows in key order. When the engine reports corruption, the unreadable stretch of
// images is located by probing, added to `damaged` as one entry, and the scan starts again behind
// it. Errors of other kinds are thrown on to the caller.
qint64 checkDetections(SqliteConnection& db, QList<DamagedRecord>& damaged) {
    const QString table = QStringLiteral("ImageDetection");
    constexpr qint64 top = std::numeric_limits<qint64>::max();
    const auto corrupt = [](const DatabaseError& error) {
        // The low byte of an extended code is its primary code: 779, a corrupt index, gives 11,
        // which is SQLITE_CORRUPT.
        if ((error.code() & 0xff) != SQLITE_CORRUPT) {
            throw error;
        }
    };
    // Whether a search that starts there gets past the damage.
    const auto works = [&](const QString& sql, qint64 imageId, qint64 ordinal) {
        // A probe that finds no row still counts as working; only a corruption error makes it
        // fail.
        try {
            SqliteStatement probe(db.handle(), sql);
            probe.bindInt64(1, imageId);
            probe.bindInt64(2, ordinal);
            probe.step();
            return true;
        } catch (const DatabaseError& error) {
            corrupt(error);
            return false;
        }
    };
    // `?2 = ?2` filters nothing. It gives this query a second parameter, so that the probe can
    // bind both queries alike.
    const QString fromImage = QStringLiteral(
        "SELECT 1 FROM ImageDetection WHERE imageId >= ?1 AND ?2 = ?2 ORDER BY imageId, ordinal LIMIT 1");
    const QString restOfImage = QStringLiteral(
        "SELECT 1 FROM ImageDetection WHERE imageId = ?1 AND ordinal > ?2 ORDER BY ordinal LIMIT 1");

    qint64 readable = 0;
    qint64 from = std::numeric_limits<qint64>::min();
    while (true) {
        std::optional<std::pair<qint64, qint64>> last;
        QString reason;
        try {
            SqliteStatement select(db.handle(),
                                   QStringLiteral("SELECT %1 FROM ImageDetection WHERE imageId >= ?1"
                                                  " ORDER BY imageId, ordinal")
                                       .arg(checkedColumns));
            select.bindInt64(1, from);
            while (select.step()) {
                // Noted before the checksum is compared, so that a mismatching row also marks how
                // far the scan came.
                last = std::pair{select.columnInt64(0), select.columnInt64(1)};
                if (!matchesChecksum(select)) {
                    damaged.append(
                        {table, last->first,
                         QStringLiteral("its detection %1 does not match the checksum written with it")
                             .arg(last->second)});
                    continue;
                }
                ++readable;
            }
            return readable;
        } catch (const DatabaseError& error) {
            corrupt(error);
            reason = error.message();
        }
        // The rows are ordered by image: the damaged pages held the detections of a stretch of images,
        // from the last one read (when its own rows go on there) to just before the first image from
        // which a search works again.
        const qint64 first = !last                                           ? from
                             : works(restOfImage, last->first, last->second) ? last->first + 1
                                                                             : last->first;
        // If even a search from the highest possible id fails, no end of the damage can be found
        // and the entry is left open-ended.
        const bool recovers = works(fromImage, top, 0);
        qint64 failing = first;
        qint64 working = top;
        // Halves the gap between an id taken as unreadable and one from which a search works. Say
        // image 7 was read to its end and searches work from 20 on: `first` is 8, the loop ends
        // with `failing` 19 and `working` 20, the entry names 8 to 19, and the scan resumes at 20.
        while (recovers && working - failing > 1) {
            const qint64 middle = failing + (working - failing) / 2;
            (works(fromImage, middle, 0) ? working : failing) = middle;
        }
        damaged.append(
            {table, first,
             recovers
                 ? QStringLiteral("the detections of the images with ids from %1 to %2 cannot be read: %3")
                       .arg(first)
                       .arg(working - 1)
                       .arg(reason)
                 : QStringLiteral("the detections of the images with ids from %1 on cannot be read: %2")
                       .arg(first)
                       .arg(reason)});
        // Each new round has to start at a higher id than the one before, or the scan could meet
        // the same damage forever.
        if (!recovers || working <= from) {
            return readable;
        }
        // This lies beyond the images already read, so no row is counted twice in `readable`.
        from = working;
    }
}

// Needs the Image and History tables to exist, as the clean-up looks up their ids. An existing
// ImageDetection table is left with the columns it has.
void prepare(SqliteConnection& db) {
    // Clustered by image: a scan's detections are read, and deleted, together.
    db.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS ImageDetection (imageId INTEGER NOT NULL, ordinal INTEGER NOT NULL,"
        " name TEXT NOT NULL, confidence REAL, x REAL, y REAL, width REAL, height REAL, element TEXT,"
        " checksum INTEGER, PRIMARY KEY (imageId, ordinal)) WITHOUT ROWID;"
        "CREATE TABLE IF NOT EXISTS ScanCheckedClasses (historyId INTEGER PRIMARY KEY,"
        " classes TEXT NOT NULL);"
        "DELETE FROM ImageDetection WHERE imageId NOT IN (SELECT id FROM \"Image\");"
        "DELETE FROM ScanCheckedClasses WHERE historyId NOT IN (SELECT id FROM \"History\");"));
}

void putDetections(StoreSession& session, qint64 imageId, const QList<Detection>& detections) {
    // Run once per stored image: prepared once per session.
    static const QString removeSql = QStringLiteral("DELETE FROM ImageDetection WHERE imageId = ?1");
    static const QString insertSql = QStringLiteral("INSERT INTO ImageDetection (%1)"
                                                    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)")
                                         .arg(checkedColumns);
    SqliteStatement& remove = session.cachedStatement(removeSql);
    remove.bindInt64(1, imageId);
    remove.step();
    // The statement stays cached in the session, so it is reset at once and not left in the middle
    // of its run.
    remove.reset();
    if (detections.isEmpty()) {
        return;
    }
    SqliteStatement& insert = session.cachedStatement(insertSql);
    // The position in the list becomes the ordinal, which is how reading restores the order.
    for (qsizetype i = 0; i < detections.size(); ++i) {
        // SQLite refuses to bind to a statement that has been stepped and not reset. All ten
        // parameters are bound for each row, so nothing of the previous detection carries over.
        insert.reset();
        const QVariantList values = rowValues(imageId, qint64(i), detections.at(i));
        for (int column = 0; column < values.size(); ++column) {
            insert.bind(column + 1, values.at(column));
        }
        insert.bindInt64(kCheckedValues + 1, checksumOf(values));
        insert.step();
    }
    insert.reset();
}

QList<Detection> detectionsOfImage(StoreSession& session, qint64 imageId) {
    SqliteStatement select(session.connection().handle(),
                           QStringLiteral("SELECT %1 FROM ImageDetection WHERE imageId = ?1 ORDER BY ordinal")
                               .arg(checkedColumns));
    select.bindInt64(1, imageId);
    QList<Detection> detections;
    while (select.step()) {
        if (!matchesChecksum(select)) {
            warnDamaged(select);
            continue;
        }
        // Columns 0 and 1 are the key, so the name is at 2 and the element at 8.
        detections.append(detectionFrom(select, 2));
    }
    return detections;
}

QMap<qint64, QList<Detection>> detectionsOfHistory(StoreSession& session, qint64 historyId) {
    SqliteStatement select(session.connection().handle(),
                           QStringLiteral("SELECT %1 FROM ImageDetection WHERE imageId IN"
                                          " (SELECT id FROM \"Image\" WHERE historyId = ?1)"
                                          " ORDER BY imageId, ordinal")
                               .arg(checkedColumns));
    select.bindInt64(1, historyId);
    QMap<qint64, QList<Detection>> detections;
    while (select.step()) {
        if (!matchesChecksum(select)) {
            warnDamaged(select);
            continue;
        }
        // The image's list is made on its first good row, so an image whose rows are all damaged
        // has no entry.
        detections[select.columnInt64(0)].append(detectionFrom(select, 2));
    }
    return detections;
}

// The names are stored as one comma-separated text, so a name must not contain a comma. A second
// call for the same scan replaces its row.
void putCheckedClasses(StoreSession& session, qint64 historyId, const CheckedClasses& classes) {
    SqliteStatement insert(
        session.connection().handle(),
        QStringLiteral("INSERT OR REPLACE INTO ScanCheckedClasses (historyId, classes) VALUES (?1, ?2)"));
    insert.bindInt64(1, historyId);
    insert.bind(2, classes.names().join(QLatin1Char(',')));
    insert.step();
    // Reached only when the insert has not thrown, so the session does not note classes that
    // failed to be stored.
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

// Unlike checkedClassesOf(), this fills in no default: a caller that finds a scan absent has to
// apply it.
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

// Run this before the image records are deleted: a query that picks them from their own table
// would find no ids afterwards.
void deleteForImages(SqliteConnection& db, const QString& select, const QVariant& filterValue) {
    db.deleteWhereIn(QStringLiteral("ImageDetection"), QStringLiteral("imageId"), select, filterValue);
}

// The same order applies here, with the scan records.
void deleteForHistories(SqliteConnection& db, const QString& select, const QVariant& filterValue) {
    db.deleteWhereIn(QStringLiteral("ScanCheckedClasses"), QStringLiteral("historyId"), select, filterValue);
}

} // namespace FindingsStore
