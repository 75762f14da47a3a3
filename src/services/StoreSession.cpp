#include "services/StoreSession.h"

#include "entities/HistoryCodec.h"
#include "entities/ImageCodec.h"
#include "entities/RecordReader.h"
#include "entities/SettingsCodec.h"
#include "entities/UserCodec.h"
#include "services/DatabaseError.h"
#include "services/SqliteConnection.h"
#include "services/SqliteStatement.h"

#include <QScopeGuard>
#include <QStringList>
#include <cmath>
#include <sqlite3.h>

namespace {

qint64 toMicros(const QDateTime& time) {
    return time.isValid() ? time.toUTC().toMSecsSinceEpoch() * 1000 : 0;
}

QDateTime fromMicros(qint64 micros) {
    const qint64 millis = micros / 1000 - ((micros % 1000) < 0 ? 1 : 0);
    return QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC).toLocalTime();
}

template <class Record> struct Traits;

template <> struct Traits<History> {
    using Codec = HistoryCodec;
    static QStringList columns() { return {}; }
    static QVariantList values(const History&) { return {}; }
};

// The plain Image columns, in the order the summary read expects them.
template <> struct Traits<Image> {
    using Codec = ImageCodec;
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
    static QStringList columns() { return {QStringLiteral("key")}; }
    static QVariantList values(const Settings& settings) { return {settings.key}; }
};

template <> struct Traits<User> {
    using Codec = UserCodec;
    static QStringList columns() { return {}; }
    static QVariantList values(const User&) { return {}; }
};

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
    return QStringLiteral(" WHERE %1 = ?1").arg(quoted(column));
}

QString limitClause(int limit) {
    return limit >= 0 ? QStringLiteral(" LIMIT %1").arg(limit) : QString();
}

[[noreturn]] void rethrowWithRecord(const AppError& error, const QString& collection, qint64 id) {
    throw AppError(error.kind(),
                   QStringLiteral("%1 record %2: %3").arg(collection).arg(id).arg(error.message()));
}

} // namespace

StoreSession::StoreSession(SqliteConnection& connection, QHash<QString, SlotLayout> layouts)
    : m_connection(connection), m_layouts(std::move(layouts)) {}

const SlotLayout& StoreSession::layout(const QString& collection) const {
    const auto found = m_layouts.constFind(collection);
    if (found == m_layouts.constEnd()) {
        throw DatabaseError(0, QStringLiteral("Collection %1 is not open").arg(collection));
    }
    return *found;
}

template <class Record> const SlotLayout& StoreSession::layoutOf() const {
    const CollectionSchema& schema = Traits<Record>::Codec::schema();
    const SlotLayout& found = layout(schema.name);
    if (found.schema != schema) {
        throw DatabaseError(0,
                            QStringLiteral("Collection %1 was opened with another schema").arg(schema.name));
    }
    return found;
}

template <class Record> qint64 StoreSession::put(const Record& record) {
    using Codec = typename Traits<Record>::Codec;
    const SlotLayout& layout = layoutOf<Record>();
    const QByteArray data = Codec::write(record, layout);
    const QStringList columns = Traits<Record>::columns();
    const QVariantList values = Traits<Record>::values(record);

    QStringList names{QStringLiteral("id")};
    QStringList marks{QStringLiteral("?")};
    for (const QString& column : columns) {
        names.append(quoted(column));
        marks.append(QStringLiteral("?"));
    }
    names.append(QStringLiteral("data"));
    marks.append(QStringLiteral("?"));
    SqliteStatement insert(
        m_connection.handle(),
        QStringLiteral("INSERT OR REPLACE INTO %1 (%2) VALUES (%3)")
            .arg(quoted(layout.schema.name), names.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
    const std::optional<qint64> id = Codec::getId(record);
    insert.bind(1, id ? QVariant(*id) : QVariant());
    for (int i = 0; i < values.size(); ++i) {
        insert.bind(i + 2, values[i]);
    }
    insert.bindBlobNoCopy(int(values.size()) + 2, data);
    insert.step();
    return sqlite3_last_insert_rowid(m_connection.handle());
}

template <class Record>
QList<Record> StoreSession::findAll(const std::optional<EqualityFilter<Record>>& filter, int limit) {
    using Codec = typename Traits<Record>::Codec;
    const SlotLayout& layout = layoutOf<Record>();
    SqliteStatement select(m_connection.handle(),
                           QStringLiteral("SELECT id, data FROM %1%2 ORDER BY id%3")
                               .arg(quoted(layout.schema.name), whereClause(filter), limitClause(limit)));
    if (filter) {
        select.bind(1, filter->value);
    }
    QList<Record> records;
    while (select.step()) {
        const qint64 id = select.columnInt64(0);
        try {
            records.append(Codec::read(id, select.columnBlob(1), layout));
        } catch (const AppError& error) {
            rethrowWithRecord(error, layout.schema.name, id);
        }
    }
    return records;
}

template <class Record> std::optional<Record> StoreSession::findFirst(const EqualityFilter<Record>& filter) {
    const QList<Record> records = findAll<Record>(filter, 1);
    return records.isEmpty() ? std::nullopt : std::optional<Record>(records.first());
}

template <class Record>
int StoreSession::deleteAll(const std::optional<EqualityFilter<Record>>& filter, int limit) {
    const QString table = quoted(layoutOf<Record>().schema.name);
    SqliteStatement remove(m_connection.handle(),
                           QStringLiteral("DELETE FROM %1 WHERE id IN (SELECT id FROM %1%2 ORDER BY id%3)")
                               .arg(table, whereClause(filter), limitClause(limit)));
    if (filter) {
        remove.bind(1, filter->value);
    }
    remove.step();
    return sqlite3_changes(m_connection.handle());
}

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
        image.timestamp = fromMicros(select.columnInt64(10));
        if (!select.columnIsNull(11)) {
            image.url = select.columnText(11);
        }
        images.append(image);
    }
    return images;
}

QByteArray StoreSession::imageBytes(qint64 imageId) {
    const SlotLayout& layout = layoutOf<Image>();
    sqlite3_blob* blob = nullptr;
    if (sqlite3_blob_open(m_connection.handle(), "main", "Image", "data", imageId, 0, &blob) != SQLITE_OK) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(m_connection.handle()));
        const int code = sqlite3_extended_errcode(m_connection.handle());
        sqlite3_blob_close(blob);
        throw DatabaseError(code, message);
    }
    const auto closeBlob = qScopeGuard([blob] { sqlite3_blob_close(blob); });
    const quint64 size = quint64(sqlite3_blob_bytes(blob));
    const auto readAt = [&](QByteArray& into, quint32 offset) {
        if (sqlite3_blob_read(blob, into.data(), int(into.size()), int(offset)) != SQLITE_OK) {
            m_connection.fail(SQLITE_ERROR);
        }
    };
    try {
        QByteArray header(2, '\0');
        if (size >= 2) {
            readAt(header, 0);
        }
        const quint32 fixedSize = RecordReader::fixedSizeOf(header.constData(), size, layout.schema.name);
        QByteArray fixedPart(fixedSize, '\0');
        readAt(fixedPart, 0);
        const auto range = RecordReader::dynamicRange(fixedPart.constData(), fixedSize, size,
                                                      layout.offsets[ImageCodec::ScanImage],
                                                      QStringLiteral("Image.scanImage"));
        if (!range || range->second == 0) {
            return {};
        }
        QByteArray bytes(qsizetype(range->second), Qt::Uninitialized);
        readAt(bytes, range->first);
        return bytes;
    } catch (const AppError& error) {
        rethrowWithRecord(error, layout.schema.name, imageId);
    }
}

QByteArray StoreSession::rawRecord(const QString& collection, qint64 id) {
    SqliteStatement select(
        m_connection.handle(),
        QStringLiteral("SELECT data FROM %1 WHERE id = ?1").arg(quoted(layout(collection).schema.name)));
    select.bindInt64(1, id);
    return select.step() ? select.columnBlob(0) : QByteArray();
}

qint64 StoreSession::putRaw(const QString& collection, std::optional<qint64> id, const QByteArray& data) {
    SqliteStatement insert(m_connection.handle(),
                           QStringLiteral("INSERT OR REPLACE INTO %1 (id, data) VALUES (?1, ?2)")
                               .arg(quoted(layout(collection).schema.name)));
    insert.bind(1, id ? QVariant(*id) : QVariant());
    insert.bindBlobNoCopy(2, data);
    insert.step();
    return sqlite3_last_insert_rowid(m_connection.handle());
}

#define VERDALIS_STORE_RECORD(Record)                                                                        \
    template qint64 StoreSession::put<Record>(const Record&);                                                \
    template QList<Record> StoreSession::findAll<Record>(const std::optional<EqualityFilter<Record>>&, int); \
    template std::optional<Record> StoreSession::findFirst<Record>(const EqualityFilter<Record>&);           \
    template int StoreSession::deleteAll<Record>(const std::optional<EqualityFilter<Record>>&, int);

VERDALIS_STORE_RECORD(History)
VERDALIS_STORE_RECORD(Image)
VERDALIS_STORE_RECORD(Settings)
VERDALIS_STORE_RECORD(User)
