#pragma once

#include "entities/SlotLayout.h"

class LocalTimeOffsets;

#include <QByteArray>
#include <QDateTime>
#include <QVariant>
#include <optional>

// Reads the properties of one stored record through the collection's slot layout. A property whose
// slot lies at or beyond the record's fixed part (the record is older than the property) reads as
// no value. Anything that points outside the record throws AppError (Format).
class RecordReader {
public:
    // Date-times are made local through the offsets when given (a reader of many records keeps them).
    RecordReader(const QByteArray& record, const SlotLayout& layout, LocalTimeOffsets* localTimes = nullptr);

    bool readBool(int index) const;
    std::optional<qint64> readLong(int index) const;
    double readDouble(int index) const;
    std::optional<QString> readString(int index) const;
    std::optional<QByteArray> readBytes(int index) const;
    // Back in local time; no value reads as the epoch instant.
    QDateTime readDateTime(int index) const;

    // By stored type: bool, qint64, double, QString, QByteArray; an invalid QVariant for no value
    // (a Bool reads false, a Double NaN). Throws "Illegal propertyIndex" for an index the schema lacks.
    QVariant readProperty(int index) const;

    // Where the content of a String or ByteList slot lies: {offset, length}; nullopt for no value.
    // Shared with the store, which reads large byte lists straight from the blob.
    static std::optional<std::pair<quint32, quint32>> dynamicRange(const char* fixedPart, quint32 fixedSize,
                                                                   quint64 recordSize, quint32 slotOffset,
                                                                   const QString& what);
    static quint32 fixedSizeOf(const char* header, quint64 recordSize, const QString& collection);

private:
    const char* slot(int index, StoredType type) const;

    const QByteArray& m_record;
    const SlotLayout& m_layout;
    LocalTimeOffsets* m_localTimes;
    quint32 m_fixedSize;
};

// The error a damaged record gives.
[[noreturn]] void throwDamagedRecord(const QString& what);
