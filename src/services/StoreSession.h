#pragma once

#include "entities/LocalTimeOffsets.h"
#include "entities/QueryFilters.h"
#include "entities/Settings.h"
#include "entities/SlotLayout.h"
#include "entities/User.h"
#include "services/DamagedRecord.h"
#include "services/StoreNotices.h"

#include <QHash>
#include <QList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class SqliteConnection;
class SqliteStatement;

// The collections as a unit of work sees them, on the store's worker thread inside its
// transaction. Records are kept in `data` in their stored layout; the plain columns beside it
// (what filters and lists need) are written from the same record in the same statement, and so is
// the checksum of `data`, which every read that decodes `data` verifies.
class StoreSession {
public:
    // Without checksums (a file older than the column) nothing is written, only read.
    StoreSession(SqliteConnection& connection, QHash<QString, SlotLayout> layouts, bool hasChecksums = true);
    ~StoreSession();

    // The checksum kept beside each record's data: CRC-32 of its bytes.
    static qint64 checksumOf(const QByteArray& data);

    // Inserts or replaces; a record without an id gets a new one. Returns the record's id.
    template <class Record> qint64 put(const Record& record);
    // In ascending id order; limit < 0 for all. A damaged record throws DamagedRecordError, or,
    // given `damaged`, is left out and listed there.
    template <class Record>
    QList<Record> findAll(const std::optional<EqualityFilter<Record>>& filter = std::nullopt, int limit = -1,
                          QList<DamagedRecord>* damaged = nullptr);
    // Reads every record of the collection one at a time, keeping none, and compares the plain columns
    // with the record each mirrors: what `verdalis check` needs.
    template <class Record> qint64 checkAll(QList<DamagedRecord>& damaged);
    template <class Record> std::optional<Record> findFirst(const EqualityFilter<Record>& filter);
    // Deletes the matching records (the first `limit` by id when limit >= 0); returns how many.
    template <class Record>
    int deleteAll(const std::optional<EqualityFilter<Record>>& filter = std::nullopt, int limit = -1);

    // Image records from the plain columns only: scanImage stays empty and the blob is never read.
    QList<Image> imageSummaries(const EqualityFilter<Image>& filter);
    // Only the scanImage bytes of one image, read straight from its blob; the rest of the record is
    // read too, in small pieces, to verify the checksum.
    QByteArray imageBytes(qint64 imageId);
    // Sets isSynced, and the url when one is given, of the stored image, keeping the rest of it (its
    // bytes above all). False when no such image is stored; a damaged one throws DamagedRecordError.
    bool markImageSynced(qint64 imageId, const std::optional<QString>& url);
    // Puts these bytes in place of the stored image's scanImage, keeping the rest of it. False when no
    // such image is stored; a damaged one throws DamagedRecordError.
    bool replaceImageBytes(qint64 imageId, const QByteArray& bytes);

    const SlotLayout& layout(const QString& collection) const;
    // The stored record as it is, and putting one for a collection without plain columns.
    QByteArray rawRecord(const QString& collection, qint64 id);
    qint64 putRaw(const QString& collection, std::optional<qint64> id, const QByteArray& data);

    SqliteConnection& connection() { return m_connection; }
    // A statement prepared once for the session's life and reset for each use: for the statements a
    // transaction runs once per image. Do not hold two uses of the same text at once.
    SqliteStatement& cachedStatement(const QString& sql);

    // What this transaction has put into or deleted from History so far; the store sends it
    // as a notice once the transaction has committed.
    HistoryChanges takeHistoryChanges() { return std::exchange(m_historyChanges, {}); }
    void noteCheckedClasses(qint64 historyId, const CheckedClasses& classes) {
        m_historyChanges.checkedClasses.insert(historyId, classes);
    }

private:
    void noteStored(const History& history, bool isNew);
    void noteRemoved(qint64 id);

    template <class Record> const SlotLayout& layoutOf() const;
    template <class Record>
    void visit(const std::optional<EqualityFilter<Record>>& filter, int limit, QList<DamagedRecord>* damaged,
               const std::function<void(Record&&)>& take, bool compareColumns = false);

    SqliteConnection& m_connection;
    QHash<QString, SlotLayout> m_layouts;
    bool m_hasChecksums;
    HistoryChanges m_historyChanges;
    // Reads make many timestamps local; the zone's offsets are looked up once per span.
    LocalTimeOffsets m_localTimes;
    QHash<QString, std::shared_ptr<SqliteStatement>> m_statements;
};
