#pragma once

#include "entities/SlotLayout.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <optional>
#include <variant>

// Builds one stored record: the fixed part (16-bit size, then each property's slot at the offset
// the store assigned), followed by the string and byte-list contents in property-index order.
// A property that is never set is written as "no value".
class RecordWriter {
public:
    explicit RecordWriter(const SlotLayout& layout);

    void writeBool(int index, bool value);
    void writeLong(int index, std::optional<qint64> value);
    void writeDouble(int index, double value);
    void writeString(int index, const std::optional<QString>& value);
    void writeBytes(int index, const QByteArray& value);
    // Stored as UTC microseconds; an invalid date-time is stored as no value.
    void writeDateTime(int index, const QDateTime& value);

    // The record in one buffer of exactly the fixed part plus the dynamic contents.
    QByteArray finish() const;

private:
    struct NoValue {};
    using Value = std::variant<NoValue, bool, qint64, double, QByteArray>;

    void set(int index, StoredType type, Value value);

    const SlotLayout& m_layout;
    QList<Value> m_values;
};
