#pragma once

#include "services/DatabaseError.h"

#include <QList>
#include <QString>

// A stored record that cannot be read as it was written: its data does not match its checksum,
// does not decode, or the engine cannot read it. It is left in the file as it is.
struct DamagedRecord {
    QString collection;
    qint64 id = 0;
    QString problem;

    QString describe() const {
        return QStringLiteral("%1 record %2: %3").arg(collection).arg(id).arg(problem);
    }
};

// What a list read found: the readable records, and the damaged ones it left out.
template <class Record> struct ReadableRecords {
    QList<Record> records;
    QList<DamagedRecord> damaged;
};

// A read of one record that found it damaged.
class DamagedRecordError : public DatabaseError {
public:
    explicit DamagedRecordError(const DamagedRecord& record)
        : DatabaseError(0, record.describe()), m_record(record) {}

    const DamagedRecord& record() const { return m_record; }

private:
    DamagedRecord m_record;
};
