/*
 * Reads, writes, checks and deletes the records of the store over one SQLite connection. Each
 * record is a binary blob in its collection's table, and some types repeat fields in plain columns
 * for filters and summaries; Traits ties a record type to its codec, those columns and the tables
 * that name its ids. Writes keep blob, columns and checksum in step, and reads test them before a
 * record is handed on. When SQLite meets an unreadable page, visit goes on record by record, so
 * the damage costs as little as possible. Changes to History gather in m_historyChanges along the
 * way.
 */
#include "services/StoreSession.h"

#include "entities/HistoryCodec.h"
#include "entities/ImageCodec.h"
#include "entities/RecordReader.h"
#include "entities/SettingsCodec.h"
#include "entities/UserCodec.h"
#include "services/CloudLinks.h"
#include "services/DatabaseError.h"
#include "services/FindingsStore.h"
#include "services/SqliteConnection.h"
#include "services/SqliteStatement.h"
#include "services/TreeStore.h"

#include <QScopeGuard>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <limits>
#include <sqlite3.h>
#include <type_traits>
#include <zlib.h>

namespace {

// An invalid time is stored as 0, which reads back as the start of the epoch. The precision is
// that of milliseconds: 1500 ms becomes 1500000.
qint64 toMicros(const QDateTime& time) {
    return time.isValid() ? time.toUTC().toMSecsSinceEpoch() * 1000 : 0;
}

QDateTime fromMicros(qint64 micros, LocalTimeOffsets& localTimes) {
    // C++ division rounds towards zero, so a negative remainder takes one more off to round down:
    // -1500 gives -1 - 1 = -2 ms, while 1500 gives 1.
    const qint64 millis = micros / 1000 - ((micros % 1000) < 0 ? 1 : 0);
    return localTimes.toLocal(millis);
}

// Left undefined on purpose of the type check: a record type without a specialisation does not
// compile.
template <class Record> struct Traits;

// Where other tables name a record of the collection by its id (table, column): what is known of
// records whose page the engine can no longer read.
using References = QList<std::pair<QLatin1String, QLatin1String>>;

template <> struct Traits<History> {
    using Codec = HistoryCodec;
    // Tables listed here need not exist; referencedIds looks each one up before reading it.
    static References references() {
        return {{QLatin1String("Image"), QLatin1String("historyId")},
                {QLatin1String("ScanCheckedClasses"), QLatin1String("historyId")},
                {QLatin1String("CloudScanLink"), QLatin1String("localId")},
                {QLatin1String("CloudImageLink"), QLatin1String("historyId")},
                {QLatin1String("CloudImageStandIn"), QLatin1String("historyId")}};
    }
    // With no plain columns, whereClause accepts only id as a filter for this type.
    static QStringList columns() { return {}; }
    static QVariantList values(const History&) { return {}; }
};

// The plain Image columns, in the order the summary read expects them.
template <> struct Traits<Image> {
    using Codec = ImageCodec;
    static References references() {
        return {{QLatin1String("ImageDetection"), QLatin1String("imageId")},
                {QLatin1String("ImageThumbnail"), QLatin1String("imageId")},
                {QLatin1String("CloudImageLink"), QLatin1String("localId")},
                {QLatin1String("CloudImageStandIn"), QLatin1String("localId")}};
    }
    // The order is shared by three places: values() must list the same fields in the same order,
    // put binds them by position, and imageSummaries reads them by number. A new column has to be
    // added to all of them.
    static QStringList columns() {
        return {QStringLiteral("historyId"),
                QStringLiteral("conditionsCount"),
                QStringLiteral("imageDate"),
                QStringLiteral("isAbiotic"),
                QStringLiteral("isDiseased"),
                QStringLiteral("isPest"),
                QStringLiteral("isSynced"),
                QStringLiteral("latCoordinates"),
                QStringLiteral("longCoordinates"),
                QStringLiteral("timestamp"),
                QStringLiteral("url")};
    }
    static QVariantList values(const Image& image) {
        // One value per entry of columns(), in the form the table holds: the time as microseconds
        // and an absent url as NULL.
        return {image.historyId,
                image.conditionsCount,
                image.imageDate,
                image.isAbiotic,
                image.isDiseased,
                image.isPest,
                image.isSynced,
                image.latCoordinates,
                image.longCoordinates,
                toMicros(image.timestamp),
                image.url ? QVariant(*image.url) : QVariant()};
    }
};

template <> struct Traits<Settings> {
    using Codec = SettingsCodec;
    static References references() { return {}; }
    static QStringList columns() { return {QStringLiteral("key")}; }
    static QVariantList values(const Settings& settings) { return {settings.key}; }
};

template <> struct Traits<User> {
    using Codec = UserCodec;
    static References references() { return {}; }
    static QStringList columns() { return {}; }
    static QVariantList values(const User&) { return {}; }
};

// Adds the quotes but does not double any inside the name; visit does that itself for index names,
// which it reads from the database.
QString quoted(const QString& name) {
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// Filters name columns in code; anything else is a programming error, never outside input.
template <class Record> QString whereClause(const std::optional<EqualityFilter<Record>>& filter) {
    if (!filter) {
        return {};
    }
    const QString column = filter->column;
    if (column != QStringLiteral("id") && !Traits<Record>::columns().contains(column)) {
        throw DatabaseError(0, QStringLiteral("No filter column %1").arg(column));
    }
    // The parameter is numbered so that a caller can add its own as ?2, as visit does for the last
    // id.
    return QStringLiteral(" WHERE %1 = ?1").arg(quoted(column));
}

// A negative limit means no limit, while 0 gives LIMIT 0 and so no rows.
QString limitClause(int limit) {
    return limit >= 0 ? QStringLiteral(" LIMIT %1").arg(limit) : QString();
}

// The engine found a page it cannot read: that record is damaged, the rest may be fine.
bool isCorruption(const DatabaseError& error) {
    // The low byte is the primary code, so finer variants count too: 779, a corrupt index, is 3 *
    // 256 + 11, and 11 is SQLITE_CORRUPT.
    return (error.code() & 0xff) == SQLITE_CORRUPT;
}

// Continues a running checksum. Feeding the parts of a record in order gives the same value as
// feeding it whole, which imageBytes relies on.
quint32 crc32Of(quint32 crc, const char* bytes, qint64 size) {
    // zlib takes at most 4 GiB a call.
    while (size > 0) {
        const auto chunk = uInt(std::min<qint64>(size, std::numeric_limits<uInt>::max()));
        crc = quint32(::crc32(crc, reinterpret_cast<const Bytef*>(bytes), chunk));
        bytes += chunk;
        size -= chunk;
    }
    return crc;
}

const QString mismatch = QStringLiteral("its data does not match the checksum written with it");

// The call with a null pointer yields zlib's starting value. The unsigned result is widened, so a
// stored checksum lies between 0 and 4294967295 and is never negative.
qint64 crc32Whole(const QByteArray& data) {
    return qint64(crc32Of(quint32(::crc32(0, nullptr, 0)), data.constData(), data.size()));
}

// A record written before checksums existed has none; it gets one when next written.
std::optional<QString> checksumProblem(const QByteArray& data, const std::optional<qint64>& stored) {
    // No stored checksum counts as no problem, so such a record is still decoded.
    if (!stored || *stored == crc32Whole(data)) {
        return std::nullopt;
    }
    return mismatch;
}

// A plain column holds what the record's own value is, in the form the store writes it: integers and
// booleans as integers, reals as reals (NaN as NULL), texts as texts, an absent value as NULL.
bool sameAsWritten(const QVariant& expected, const QVariant& stored) {
    // columnValue returns an invalid variant for NULL, so an absent value matches only that.
    if (!expected.isValid() || expected.isNull()) {
        return !stored.isValid();
    }
    switch (expected.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
        // The stored type must agree as well as the value: true matches the integer 1 but not the
        // text '1'.
        return stored.typeId() == QMetaType::LongLong && stored.toLongLong() == expected.toLongLong();
    case QMetaType::Double:
        if (std::isnan(expected.toDouble())) {
            return !stored.isValid();
        }
        // An exact comparison fits here, because SQLite keeps a real as the same 8-byte double
        // that was bound.
        return stored.typeId() == QMetaType::Double && stored.toDouble() == expected.toDouble();
    default:
        return stored.typeId() == QMetaType::QString && stored.toString() == expected.toString();
    }
}

// Formats a value the way the column would hold it, so that both sides of a mismatch message read
// alike: true as 1, NaN as NULL. 17 digits are enough to show any two different doubles
// differently.
QString shown(const QVariant& value) {
    if (!value.isValid() || value.isNull()) {
        return QStringLiteral("NULL");
    }
    if (value.typeId() == QMetaType::Bool) {
        return QString::number(value.toBool() ? 1 : 0);
    }
    if (value.typeId() == QMetaType::Double) {
        return std::isnan(value.toDouble()) ? QStringLiteral("NULL")
                                            : QString::number(value.toDouble(), 'g', 17);
    }
    if (value.typeId() == QMetaType::QString) {
        return QLatin1Char('\'') + value.toString() + QLatin1Char('\'');
    }
    return value.toString();
}

// The plain columns of the row, from `first` on, that do not hold what the record says.
template <class Record>
std::optional<QString> columnsProblem(const Record& record, const SqliteStatement& row, int first) {
    // columns() and values() run in parallel, and the row holds the same columns in the same order
    // from `first` on. All differences are collected, so one message names each column that is
    // off.
    const QStringList columns = Traits<Record>::columns();
    const QVariantList expected = Traits<Record>::values(record);
    QStringList differing;
    for (int i = 0; i < columns.size(); ++i) {
        const QVariant stored = row.columnValue(first + i);
        if (!sameAsWritten(expected.at(i), stored)) {
            differing.append(QStringLiteral("%1 is %2, the record says %3")
                                 .arg(columns.at(i), shown(stored), shown(expected.at(i))));
        }
    }
    if (differing.isEmpty()) {
        return std::nullopt;
    }
    return QStringLiteral("its columns do not match its record: %1")
        .arg(differing.join(QStringLiteral("; ")));
}

// The ids between `after` and `before` (both excluded) that other tables name.
QList<qint64> referencedIds(SqliteConnection& db, const References& references, qint64 after, qint64 before) {
    // Several tables may name the same record, so a set removes the duplicates; the ids are sorted
    // at the end because a set has no order.
    QSet<qint64> named;
    for (const auto& [table, column] : references) {
        try {
            // A SELECT on a table that does not exist would fail to prepare, and that error is not
            // corruption, so it would end the whole read.
            SqliteStatement exists(
                db.handle(),
                QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1"));
            exists.bind(1, QString(table));
            if (!exists.step()) {
                continue;
            }
            SqliteStatement select(db.handle(),
                                   QStringLiteral("SELECT DISTINCT %1 FROM %2 WHERE %1 > ?1 AND %1 < ?2")
                                       .arg(quoted(column), quoted(table)));
            select.bindInt64(1, after);
            select.bindInt64(2, before);
            while (select.step()) {
                named.insert(select.columnInt64(0));
            }
        } catch (const DatabaseError& error) {
            // A damaged page there too: what it still told counts.
            if (!isCorruption(error)) {
                throw;
            }
        }
    }
    QList<qint64> ids(named.cbegin(), named.cend());
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The ids of the table after `from`, in order, walking around the pages the engine cannot read: for
// each such stretch of ids, those that other tables name in it (to be read one by one), or else the
// stretch itself, handed to `lost` as its first id, its last (none: to the end) and the engine's reason.
QList<qint64>
keysAroundDamage(SqliteConnection& db, const QString& table, qint64 from, const References& references,
                 const std::function<void(qint64, std::optional<qint64>, const QString&)>& lost) {
    // The highest possible id, used as the upper end of the search below.
    constexpr qint64 top = std::numeric_limits<qint64>::max();
    const auto corrupt = [](const DatabaseError& error) {
        if (!isCorruption(error)) {
            throw error;
        }
    };
    // Whether a search for the first id at or above `id` gets past the damage.
    const auto readsFrom = [&](qint64 id) {
        // A search that finds no row still counts as working: it reached its place in the table
        // without touching an unreadable page.
        try {
            SqliteStatement probe(
                db.handle(),
                QStringLiteral("SELECT id FROM %1 WHERE id >= ?1 ORDER BY id LIMIT 1").arg(quoted(table)));
            probe.bindInt64(1, id);
            probe.step();
            return true;
        } catch (const DatabaseError& error) {
            corrupt(error);
            return false;
        }
    };
    QList<qint64> ids;
    // `from` is the last id dealt with, whether read or given up. Staying below top keeps from + 1
    // from overflowing.
    while (from < top) {
        QString reason;
        try {
            // ">= from + 1", not "> from": the engine seeks "> from" from the page that holds `from`'s
            // place, which may be the damaged one; the searches below ask the same way.
            SqliteStatement keys(
                db.handle(),
                QStringLiteral("SELECT id FROM %1 WHERE id >= ?1 ORDER BY id").arg(quoted(table)));
            keys.bindInt64(1, from + 1);
            while (keys.step()) {
                // Moved on with every row, so that after a failure it marks the last id that could
                // be read.
                from = keys.columnInt64(0);
                ids.append(from);
            }
            return ids;
        } catch (const DatabaseError& error) {
            corrupt(error);
            reason = error.message();
        }
        // The read stopped just after `from`; the smallest id from which a search works again ends
        // the stretch. Pages hold ids in order, so the searches that fail come before those that work.
        const bool recovers = readsFrom(top);
        // When even a search from the highest id fails, the damage reaches the end of the table.
        // The halving is then skipped and the stretch has no last id.
        qint64 failing = from;
        qint64 working = top;
        // Halves the gap between an id whose search fails and one whose search works until they
        // are neighbours. With `from` at 10 and searches working from 21 on, it ends at 20 and 21:
        // ids 11 to 20 are the damaged stretch, `from` becomes 20, and the next read starts at 21.
        while (recovers && working - failing > 1) {
            const qint64 middle = failing + (working - failing) / 2;
            (readsFrom(middle) ? working : failing) = middle;
        }
        const QList<qint64> named = referencedIds(db, references, from, recovers ? working : top);
        // Ids named elsewhere are returned rather than reported here; the caller reads each one
        // and can name it if it is damaged.
        if (named.isEmpty()) {
            lost(from + 1, recovers ? std::optional(working - 1) : std::nullopt, reason);
        }
        // These ids are sorted and all above `from`, so the whole list stays in ascending order.
        ids.append(named);
        if (!recovers) {
            return ids;
        }
        // Always onwards, even should the engine answer a search and a read from the same id unalike.
        from = std::max(working - 1, from + 1);
    }
    return ids;
}

// Each name brings its own leading comma, so the result can follow other columns in a SELECT, and
// an empty list adds nothing.
QString columnList(const QStringList& columns) {
    QString list;
    for (const QString& column : columns) {
        list += QStringLiteral(", ") + quoted(column);
    }
    return list;
}

} // namespace

// hasChecksums must match the tables. When true, the statements name a checksum column and fail to
// prepare without one; when false, no checksum is written or compared.
StoreSession::StoreSession(SqliteConnection& connection, QHash<QString, SlotLayout> layouts,
                           bool hasChecksums)
    : m_connection(connection), m_layouts(std::move(layouts)), m_hasChecksums(hasChecksums) {}

StoreSession::~StoreSession() = default;

// Prepares a text once and hands out the same statement each time it is asked for. The reset drops
// the current row and bindings, so an earlier use of the same text must be finished before the
// next call.
SqliteStatement& StoreSession::cachedStatement(const QString& sql) {
    std::shared_ptr<SqliteStatement>& statement = m_statements[sql];
    if (!statement) {
        statement = std::make_shared<SqliteStatement>(m_connection.handle(), sql);
    }
    statement->reset();
    return *statement;
}

qint64 StoreSession::checksumOf(const QByteArray& data) {
    return crc32Whole(data);
}

const SlotLayout& StoreSession::layout(const QString& collection) const {
    const auto found = m_layouts.constFind(collection);
    if (found == m_layouts.constEnd()) {
        // Code 0 marks an error that did not come from the engine.
        throw DatabaseError(0, QStringLiteral("Collection %1 is not open").arg(collection));
    }
    return *found;
}

// The codec finds fields through the layout's offsets, so a layout made for another schema would
// read the wrong bytes; the comparison stops that before any record is touched.
template <class Record> const SlotLayout& StoreSession::layoutOf() const {
    const CollectionSchema& schema = Traits<Record>::Codec::schema();
    const SlotLayout& found = layout(schema.name);
    if (found.schema != schema) {
        throw DatabaseError(0,
                            QStringLiteral("Collection %1 was opened with another schema").arg(schema.name));
    }
    return found;
}

// Stores a record under its id, replacing one that is there, or under an id chosen by SQLite when
// it has none, and returns the id used.
template <class Record> qint64 StoreSession::put(const Record& record) {
    using Codec = typename Traits<Record>::Codec;
    const SlotLayout& layout = layoutOf<Record>();
    // Bound further down without a copy, so it must stay alive and unchanged until the insert has
    // run.
    const QByteArray data = Codec::write(record, layout);
    const QStringList columns = Traits<Record>::columns();
    const QVariantList values = Traits<Record>::values(record);

    // Names and marks grow together and fix the parameter numbers. For an Image with its 11 plain
    // columns, id is 1, the columns are 2 to 12, data is 13 and the checksum 14.
    QStringList names{QStringLiteral("id")};
    QStringList marks{QStringLiteral("?")};
    for (const QString& column : columns) {
        names.append(quoted(column));
        marks.append(QStringLiteral("?"));
    }
    names.append(QStringLiteral("data"));
    marks.append(QStringLiteral("?"));
    if (m_hasChecksums) {
        names.append(QStringLiteral("checksum"));
        marks.append(QStringLiteral("?"));
    }
    SqliteStatement insert(
        m_connection.handle(),
        QStringLiteral("INSERT OR REPLACE INTO %1 (%2) VALUES (%3)")
            .arg(quoted(layout.schema.name), names.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
    const std::optional<qint64> id = Codec::getId(record);
    // A NULL id lets SQLite choose the next one.
    insert.bind(1, id ? QVariant(*id) : QVariant());
    for (int i = 0; i < values.size(); ++i) {
        insert.bind(i + 2, values[i]);
    }
    insert.bindBlobNoCopy(int(values.size()) + 2, data);
    if (m_hasChecksums) {
        insert.bindInt64(int(values.size()) + 3, checksumOf(data));
    }
    insert.step();
    // The rowid is the given id or the one just assigned. It must be read before another insert
    // runs on this connection.
    const qint64 storedId = sqlite3_last_insert_rowid(m_connection.handle());
    if constexpr (std::is_same_v<Record, History>) {
        History stored = record;
        // The notice needs a record that carries its id, which a new one does not have yet, so a
        // copy is completed.
        stored.id = storedId;
        noteStored(stored, !record.id);
    }
    return storedId;
}

// Passes the matching records to `take` in id order. One SELECT normally does it; if SQLite meets
// an unreadable page, the remaining ids are listed and each record is read alone. Without a
// `damaged` list the first damaged record throws; with one it is noted and reading goes on. The
// limit counts rows, so damaged ones use it up too.
template <class Record>
void StoreSession::visit(const std::optional<EqualityFilter<Record>>& filter, int limit,
                         QList<DamagedRecord>* damaged, const std::function<void(Record&&)>& take,
                         bool compareColumns) {
    using Codec = typename Traits<Record>::Codec;
    const SlotLayout& layout = layoutOf<Record>();
    const QString& collection = layout.schema.name;
    const QString where = whereClause(filter);
    // The extra condition lets the same clauses serve the first read, which starts at the lowest
    // id, and the later listing, which goes on behind the last id read.
    const QString after = (where.isEmpty() ? QStringLiteral(" WHERE") : where + QStringLiteral(" AND")) +
                          QStringLiteral(" id > ?2");
    // NULL takes the checksum's place when the table has none, so the columns behind it keep their
    // positions.
    const QString checksum = m_hasChecksums ? QStringLiteral("checksum") : QStringLiteral("NULL");
    const auto bindAll = [&](SqliteStatement& statement, qint64 lastId) {
        if (filter) {
            statement.bind(1, filter->value);
        }
        statement.bindInt64(2, lastId);
    };
    const auto found = [&](qint64 id, const QString& problem) {
        const DamagedRecord record{collection, id, problem};
        if (!damaged) {
            throw DamagedRecordError(record);
        }
        damaged->append(record);
    };
    // The plain columns follow data and checksum when they are to be compared with the record.
    const QString plain = compareColumns ? columnList(Traits<Record>::columns()) : QString();
    // Hands on one record as read from `row`, whose column `first` is data; a damaged one is named instead.
    const auto handle = [&](qint64 id, const SqliteStatement& row, int first) {
        const QByteArray data = row.columnBlob(first);
        const std::optional<qint64> stored =
            row.columnIsNull(first + 1) ? std::nullopt : std::optional(row.columnInt64(first + 1));
        // Tested before decoding, because changed bytes may still decode into a record with wrong
        // values.
        if (const auto problem = checksumProblem(data, stored)) {
            found(id, *problem);
            return;
        }
        std::optional<Record> record;
        try {
            // Chosen at compile time: a codec whose read accepts the local time offsets gets them,
            // and the others are called without.
            if constexpr (requires { Codec::read(id, data, layout, &m_localTimes); }) {
                record.emplace(Codec::read(id, data, layout, &m_localTimes));
            } else {
                record.emplace(Codec::read(id, data, layout));
            }
        } catch (const AppError& error) {
            found(id, error.message());
            return;
        }
        if (compareColumns) {
            // The row holds data, checksum and then the plain columns. In the first read, data is
            // column 1 and the plain ones start at 3; when read singly they start at 2.
            if (const auto problem = columnsProblem(*record, row, first + 2)) {
                found(id, *problem);
                return;
            }
        }
        // Called outside the try above, so an AppError thrown by the receiver is not mistaken for
        // a damaged record.
        take(std::move(*record));
    };

    qint64 lastId = std::numeric_limits<qint64>::min();
    int seen = 0;
    SqliteStatement select(m_connection.handle(),
                           QStringLiteral("SELECT id, data, %1%2 FROM %3%4 ORDER BY id%5")
                               .arg(checksum, plain, quoted(collection), after, limitClause(limit)));
    bindAll(select, lastId);
    try {
        while (select.step()) {
            // Recorded before the record is handled, so that the fallback starts behind it and no
            // record is handed on twice.
            lastId = select.columnInt64(0);
            ++seen;
            handle(lastId, select, 1);
        }
        return;
    } catch (const DatabaseError& error) {
        // A DamagedRecordError comes from `found` and is meant for the caller. It must not start
        // the page-by-page recovery.
        if (dynamic_cast<const DamagedRecordError*>(&error) || !isCorruption(error)) {
            throw;
        }
    }
    // The engine cannot read a page of the table. The ids still to come are taken from the table's
    // keys, or else from one of its indexes, and each record is then read on its own, so that
    // a damaged page costs only the records on it.
    QList<qint64> ids;
    // The empty entry means the table itself. An index stores the row's id beside its keys, so it
    // can often list the ids even where the table's own pages are damaged.
    QStringList sources{QString()};
    {
        SqliteStatement indexes(m_connection.handle(),
                                QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND "
                                               "tbl_name = ?1 ORDER BY name"));
        indexes.bind(1, collection);
        while (indexes.step()) {
            QString name = indexes.columnText(0);
            // INDEXED BY makes SQLite use just this index, instead of choosing a path that may
            // lead back to the damaged pages. Quotes in the name are doubled as SQL requires.
            sources.append(QStringLiteral(" INDEXED BY ") +
                           quoted(name.replace(QLatin1Char('"'), QStringLiteral("\"\""))));
        }
    }
    std::optional<DatabaseError> unreadable;
    for (const QString& source : std::as_const(sources)) {
        try {
            SqliteStatement keys(
                m_connection.handle(),
                QStringLiteral("SELECT id FROM %1%2%3 ORDER BY id%4")
                    .arg(quoted(collection), source, after, limitClause(limit >= 0 ? limit - seen : -1)));
            bindAll(keys, lastId);
            // Filled separately, so that the partial list of a source that fails halfway is
            // dropped and not mixed with the next one.
            QList<qint64> listed;
            while (keys.step()) {
                listed.append(keys.columnInt64(0));
            }
            ids = listed;
            unreadable.reset();
            break;
        } catch (const DatabaseError& error) {
            if (!isCorruption(error)) {
                throw;
            }
            // Keeps the latest failure; a later source that reads through clears it again.
            unreadable.emplace(error);
        }
    }
    if (unreadable) {
        // Not even the keys read through. A list of them all goes on around the damaged pages; a
        // filtered one cannot tell which of the lost records it would have held.
        if (filter || !damaged) {
            throw *unreadable;
        }
        ids = keysAroundDamage(m_connection, collection, lastId, Traits<Record>::references(),
                               [&](qint64 first, std::optional<qint64> last, const QString& reason) {
                                   // The whole stretch becomes one entry, filed under its first
                                   // id. `damaged` is set on this path, so `found` adds to the
                                   // list and does not throw.
                                   found(first,
                                         last ? QStringLiteral("the records with ids from %1 to %2 cannot "
                                                               "be read, and no other table names them: %3")
                                                    .arg(first)
                                                    .arg(*last)
                                                    .arg(reason)
                                              : QStringLiteral("the records with ids from %1 on cannot be "
                                                               "read, and no other table names them: %2")
                                                    .arg(first)
                                                    .arg(reason));
                               });
        // keysAroundDamage knows no limit, so the list is cut here to what is still wanted.
        if (limit >= 0) {
            ids = ids.mid(0, std::max(0, limit - seen));
        }
    }
    SqliteStatement one(
        m_connection.handle(),
        QStringLiteral("SELECT data, %1%2 FROM %3 WHERE id = ?1").arg(checksum, plain, quoted(collection)));
    for (const qint64 id : std::as_const(ids)) {
        // SQLite refuses new bindings on a statement that has been stepped, so it is reset before
        // each id.
        one.reset();
        one.bindInt64(1, id);
        try {
            // An id taken from another table may belong to a record that does not exist. That is
            // no damage, so it is passed over.
            if (!one.step()) {
                continue;
            }
        } catch (const DatabaseError& error) {
            if (!isCorruption(error)) {
                throw;
            }
            // The page of this record is unreadable; it is named, and the next id gets its turn.
            found(id, error.message());
            continue;
        }
        handle(id, one, 0);
    }
}

template <class Record>
QList<Record> StoreSession::findAll(const std::optional<EqualityFilter<Record>>& filter, int limit,
                                    QList<DamagedRecord>* damaged) {
    QList<Record> records;
    visit<Record>(filter, limit, damaged, [&records](Record&& record) { records.append(std::move(record)); });
    return records;
}

// Reads the whole collection, also comparing plain columns with the record. Returns how many
// records passed and adds the others to `damaged`; a lost stretch of ids is a single entry there.
template <class Record> qint64 StoreSession::checkAll(QList<DamagedRecord>& damaged) {
    qint64 readable = 0;
    visit<Record>(
        std::nullopt, -1, &damaged, [&readable](Record&&) { ++readable; }, true);
    return readable;
}

// Gives the match with the lowest id. No damage list is passed, so a damaged match throws instead
// of looking like no match.
template <class Record> std::optional<Record> StoreSession::findFirst(const EqualityFilter<Record>& filter) {
    const QList<Record> records = findAll<Record>(filter, 1);
    return records.isEmpty() ? std::nullopt : std::optional<Record>(records.first());
}

// Deletes the matching records, lowest ids first when there is a limit, together with what is
// derived from images or scans, and returns how many records went.
template <class Record>
int StoreSession::deleteAll(const std::optional<EqualityFilter<Record>>& filter, int limit) {
    const QString table = quoted(layoutOf<Record>().schema.name);
    // Scans deleted by filter are named in the change notice; deleting them all says just that.
    constexpr bool noted = std::is_same_v<Record, History>;
    // Ids are needed only when part of the scans goes; a full delete is told by the cleared flag.
    // For other record types this is false.
    const bool returningIds = noted && (filter || limit >= 0);
    // What is derived from the records goes with them, in the same transaction.
    if constexpr (std::is_same_v<Record, Image> || std::is_same_v<Record, History>) {
        // Picks the same ids as the DELETE below. The dependent rows have to go first, because the
        // select reads the record table and would find nothing once the records are gone.
        const QString select = filter || limit >= 0 ? QStringLiteral("SELECT id FROM %1%2 ORDER BY id%3")
                                                          .arg(table, whereClause(filter), limitClause(limit))
                                                    : QString();
        const QVariant value = filter ? filter->value : QVariant();
        if constexpr (std::is_same_v<Record, Image>) {
            FindingsStore::deleteForImages(m_connection, select, value);
            TreeStore::deleteForImages(m_connection, select, value);
            CloudLinks::deleteForImages(m_connection, select, value);
        } else {
            FindingsStore::deleteForHistories(m_connection, select, value);
            TreeStore::deleteForHistories(m_connection, select, value);
            CloudLinks::deleteForHistories(m_connection, select, value);
            if (!returningIds) {
                m_historyChanges.checkedClasses.clear();
            }
        }
    }
    // The limit sits in a subquery because SQLite accepts LIMIT on DELETE only when built with
    // that option.
    SqliteStatement remove(m_connection.handle(),
                           QStringLiteral("DELETE FROM %1 WHERE id IN (SELECT id FROM %1%2 ORDER BY id%3)%4")
                               .arg(table, whereClause(filter), limitClause(limit),
                                    returningIds ? QStringLiteral(" RETURNING id") : QString()));
    if (filter) {
        remove.bind(1, filter->value);
    }
    if (!returningIds) {
        remove.step();
        if constexpr (noted) {
            // Changes noted earlier in the transaction no longer matter once every scan is gone,
            // so the notice starts again from the flag.
            m_historyChanges = {};
            m_historyChanges.cleared = true;
        }
        return sqlite3_changes(m_connection.handle());
    }
    int count = 0;
    // Each returned row is one deleted scan. Stepping to the end also completes the statement.
    while (remove.step()) {
        noteRemoved(remove.columnInt64(0));
        ++count;
    }
    return count;
}

// Notes a scan that was put; its id must be set. Under a known id the earlier mentions go first:
// if scan 7 was deleted and is now put again, 7 leaves `removed` and only the new record stands in
// `stored`.
void StoreSession::noteStored(const History& history, bool isNew) {
    // A record given a new id cannot be named earlier in the transaction: no search, so that
    // storing many records in one transaction stays linear.
    if (!isNew) {
        m_historyChanges.removed.removeAll(*history.id);
        m_historyChanges.stored.removeIf([&](const History& earlier) { return earlier.id == history.id; });
    }
    m_historyChanges.stored.append(history);
}

void StoreSession::noteRemoved(qint64 id) {
    // Whatever the transaction noted for this scan before no longer holds, so its checked classes
    // and its stored entry are dropped.
    m_historyChanges.checkedClasses.remove(id);
    if (!m_historyChanges.stored.isEmpty()) {
        m_historyChanges.stored.removeIf([&](const History& earlier) { return earlier.id == id; });
    }
    // Added even if the scan was put in this same transaction, since an older record may have had
    // that id before.
    m_historyChanges.removed.append(id);
}

// Reads only the plain columns and never the data blob, so listing many images stays light. Fields
// without a column, such as the scan's bytes, keep their defaults, and no checksum is tested.
QList<Image> StoreSession::imageSummaries(const EqualityFilter<Image>& filter) {
    const QStringList columns = Traits<Image>::columns();
    QStringList names;
    for (const QString& column : columns) {
        names.append(quoted(column));
    }
    SqliteStatement select(m_connection.handle(),
                           QStringLiteral("SELECT id, %1 FROM \"Image\"%2 ORDER BY id")
                               .arg(names.join(QLatin1Char(',')), whereClause(std::optional(filter))));
    select.bind(1, filter.value);
    QList<Image> images;
    while (select.step()) {
        Image image;
        // Column 0 is the id, so each plain column sits one place behind its index in
        // Traits<Image>::columns(); url, the last, is 11.
        image.id = select.columnInt64(0);
        image.historyId = select.columnInt64(1);
        image.conditionsCount = select.columnInt64(2);
        image.imageDate = select.columnText(3);
        image.isAbiotic = select.columnInt64(4) != 0;
        image.isDiseased = select.columnInt64(5) != 0;
        image.isPest = select.columnInt64(6) != 0;
        image.isSynced = select.columnInt64(7) != 0;
        // SQLite keeps a NaN as NULL.
        image.latCoordinates = select.columnIsNull(8) ? std::nan("") : select.columnDouble(8);
        image.longCoordinates = select.columnIsNull(9) ? std::nan("") : select.columnDouble(9);
        image.timestamp = fromMicros(select.columnInt64(10), m_localTimes);
        // NULL means no url, which differs from an empty one.
        if (!select.columnIsNull(11)) {
            image.url = select.columnText(11);
        }
        images.append(image);
    }
    return images;
}

bool StoreSession::markImageSynced(qint64 imageId, const std::optional<QString>& url) {
    // The whole record, bytes and all, is read and written back here on the store's thread, one image
    // at a time; the caller never holds the bytes.
    const QList<Image> found =
        findAll<Image>(EqualityFilter<Image>{QLatin1String("id"), QVariant(imageId)}, 1);
    // A missing image gives false, but a damaged one throws from findAll. It is therefore not
    // written back, which would give the damaged bytes a fresh, matching checksum.
    if (found.isEmpty()) {
        return false;
    }
    Image image = found.first();
    image.isSynced = true;
    // Without a new url the image keeps the one it has.
    if (url) {
        image.url = url;
    }
    // The flag lives both in the blob and in a plain column, and the checksum covers the blob.
    // Writing the full record keeps all three in agreement, which an UPDATE of the column would
    // not.
    put(image);
    return true;
}

// Swaps the picture inside the stored record and leaves its other fields as they are. Returns
// false when there is no such image and throws when the record is damaged.
bool StoreSession::replaceImageBytes(qint64 imageId, const QByteArray& bytes) {
    const QList<Image> found =
        findAll<Image>(EqualityFilter<Image>{QLatin1String("id"), QVariant(imageId)}, 1);
    if (found.isEmpty()) {
        return false;
    }
    Image image = found.first();
    image.scanImage = bytes;
    put(image);
    // A card picture made from the old bytes would go on showing them.
    if (m_connection.queryInt64(QStringLiteral(
            "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'ImageThumbnail'")) > 0) {
        // The look-up above is needed because the table may not exist, and a DELETE on a missing
        // table would fail to prepare.
        SqliteStatement remove(m_connection.handle(),
                               QStringLiteral("DELETE FROM ImageThumbnail WHERE imageId = ?1"));
        remove.bindInt64(1, imageId);
        remove.step();
    }
    return true;
}

// Fetches the scan's bytes through SQLite's incremental blob access, without decoding the rest of
// the record. The checksum is still tested over the full blob. Damage throws DamagedRecordError;
// other engine failures throw DatabaseError.
QByteArray StoreSession::imageBytes(qint64 imageId) {
    const SlotLayout& layout = layoutOf<Image>();
    const QString& collection = layout.schema.name;
    const auto damagedBy = [&](const QString& problem) {
        return DamagedRecordError({collection, imageId, problem});
    };
    std::optional<qint64> stored;
    if (m_hasChecksums) {
        SqliteStatement select(m_connection.handle(),
                               QStringLiteral("SELECT checksum FROM \"Image\" WHERE id = ?1"));
        select.bindInt64(1, imageId);
        try {
            // A missing row is not reported here: `stored` stays empty, and opening the blob below
            // fails for that id.
            if (select.step() && !select.columnIsNull(0)) {
                stored = select.columnInt64(0);
            }
        } catch (const DatabaseError& error) {
            if (!isCorruption(error)) {
                throw;
            }
            throw damagedBy(error.message());
        }
    }
    sqlite3_blob* blob = nullptr;
    // The 0 opens the blob for reading only.
    if (sqlite3_blob_open(m_connection.handle(), "main", "Image", "data", imageId, 0, &blob) != SQLITE_OK) {
        // Message and code are taken before the close, which may replace them.
        const QString message = QString::fromUtf8(sqlite3_errmsg(m_connection.handle()));
        const int code = sqlite3_extended_errcode(m_connection.handle());
        sqlite3_blob_close(blob);
        if ((code & 0xff) == SQLITE_CORRUPT) {
            throw damagedBy(message);
        }
        throw DatabaseError(code, message);
    }
    // Closes the blob on every way out from here, including the throws below.
    const auto closeBlob = qScopeGuard([blob] { sqlite3_blob_close(blob); });
    const quint64 size = quint64(sqlite3_blob_bytes(blob));
    // Fills the array completely or throws. An empty array is skipped, since there is nothing to
    // read.
    const auto readAt = [&](QByteArray& into, quint32 offset) {
        if (!into.isEmpty() &&
            sqlite3_blob_read(blob, into.data(), int(into.size()), int(offset)) != SQLITE_OK) {
            throw damagedBy(QString::fromUtf8(sqlite3_errmsg(m_connection.handle())));
        }
    };
    try {
        QByteArray header(2, '\0');
        // A blob shorter than two bytes is not read; the zeroed header and the true size go to
        // fixedSizeOf, which gets to judge them.
        if (size >= 2) {
            readAt(header, 0);
        }
        const quint32 fixedSize = RecordReader::fixedSizeOf(header.constData(), size, layout.schema.name);
        QByteArray fixedPart(fixedSize, '\0');
        readAt(fixedPart, 0);
        const auto range = RecordReader::dynamicRange(fixedPart.constData(), fixedSize, size,
                                                      layout.offsets[ImageCodec::ScanImage],
                                                      QStringLiteral("Image.scanImage"));
        // The bytes, and the small rest of the record before and after them, read once each.
        const quint32 start = range ? range->first : quint32(size);
        // The blob is split in three. With a size of 1000 and a range of 200 and 700, `before` is
        // bytes 0 to 199, the picture 200 to 899 and `behind` the last 100. Without a range,
        // `before` takes the whole blob and the other two are empty.
        const quint32 length = range ? range->second : 0;
        QByteArray before(qsizetype(start), Qt::Uninitialized);
        readAt(before, 0);
        QByteArray bytes(qsizetype(length), Qt::Uninitialized);
        readAt(bytes, start);
        QByteArray behind(qsizetype(size - start - length), Qt::Uninitialized);
        readAt(behind, start + length);
        if (stored) {
            // The three parts are fed in the order they have in the blob, which gives the checksum
            // of the whole without joining them.
            quint32 crc = quint32(::crc32(0, nullptr, 0));
            crc = crc32Of(crc, before.constData(), before.size());
            crc = crc32Of(crc, bytes.constData(), bytes.size());
            crc = crc32Of(crc, behind.constData(), behind.size());
            if (qint64(crc) != *stored) {
                throw damagedBy(mismatch);
            }
        }
        return bytes;
    } catch (const DamagedRecordError&) {
        // Already names the record and the reason, so it passes on unchanged instead of being
        // wrapped again below.
        throw;
    } catch (const AppError& error) {
        // Changed bytes are the likelier cause of a record that does not parse; say so when they are.
        if (stored) {
            // Parsing failed before the checksum was compared, so the blob is read once more to
            // find out whether its bytes have changed.
            QByteArray whole(qsizetype(size), Qt::Uninitialized);
            readAt(whole, 0);
            if (crc32Whole(whole) != *stored) {
                throw damagedBy(mismatch);
            }
        }
        throw damagedBy(error.message());
    }
}

// Returns the stored blob as it is, without a checksum test or decoding, and an empty array when
// the id does not exist. The collection must be open, or layout() throws.
QByteArray StoreSession::rawRecord(const QString& collection, qint64 id) {
    SqliteStatement select(
        m_connection.handle(),
        QStringLiteral("SELECT data FROM %1 WHERE id = ?1").arg(quoted(layout(collection).schema.name)));
    select.bindInt64(1, id);
    return select.step() ? select.columnBlob(0) : QByteArray();
}

// Stores ready-made record bytes under the given id, or a new one, and returns the id. The bytes
// are not checked, and the plain columns are not filled from them: they get the table's defaults.
qint64 StoreSession::putRaw(const QString& collection, std::optional<qint64> id, const QByteArray& data) {
    SqliteStatement insert(m_connection.handle(),
                           QStringLiteral("INSERT OR REPLACE INTO %1 (id, data%2) VALUES (?1, ?2%3)")
                               .arg(quoted(layout(collection).schema.name),
                                    m_hasChecksums ? QStringLiteral(", checksum") : QString(),
                                    m_hasChecksums ? QStringLiteral(", ?3") : QString()));
    insert.bind(1, id ? QVariant(*id) : QVariant());
    // Not copied, so the caller's array has to last until the step below.
    insert.bindBlobNoCopy(2, data);
    if (m_hasChecksums) {
        insert.bindInt64(3, checksumOf(data));
    }
    insert.step();
    const qint64 storedId = sqlite3_last_insert_rowid(m_connection.handle());
    if (collection == HistoryCodec::schema().name) {
        // A record that does not decode is left out of the notice, as readers leave it out.
        try {
            // Decoded only for the change notice; the row is already written whether or not this
            // works.
            noteStored(HistoryCodec::read(storedId, data, layout(collection)), !id);
        } catch (const AppError&) {
        }
    }
    return storedId;
}

// The template bodies are in this source file, so other files can link only to the types
// instantiated here. A new record type needs a line below as well as its Traits.
#define VERDALIS_STORE_RECORD(Record)                                                                        \
    template qint64 StoreSession::put<Record>(const Record&);                                                \
    template QList<Record> StoreSession::findAll<Record>(const std::optional<EqualityFilter<Record>>&, int,  \
                                                         QList<DamagedRecord>*);                             \
    template qint64 StoreSession::checkAll<Record>(QList<DamagedRecord>&);                                   \
    template std::optional<Record> StoreSession::findFirst<Record>(const EqualityFilter<Record>&);           \
    template int StoreSession::deleteAll<Record>(const std::optional<EqualityFilter<Record>>&, int);

VERDALIS_STORE_RECORD(History)
VERDALIS_STORE_RECORD(Image)
VERDALIS_STORE_RECORD(Settings)
VERDALIS_STORE_RECORD(User)
