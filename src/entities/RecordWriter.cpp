/*
 * Collects property values in memory and lays them out as one record only in finish(). The write
 * methods pass through set(), which checks the index and type and stores the value in a list
 * parallel to the schema, so they may be called in any order and a repeated write replaces the
 * earlier one. finish() sizes the buffer, clears the fixed part, then fills the slots and appends
 * the contents. The layout is held by reference and must outlive the writer.
 */
#include "entities/RecordWriter.h"

#include "Utils/AppError.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

template <class T> void putLittleEndian(char* at, T value) {
    using U = std::make_unsigned_t<T>;
    // Shifting is done on the unsigned form, lowest byte first, so 0x1234 is stored as 34 12 (hex)
    // on any host.
    U bits = static_cast<U>(value);
    for (size_t i = 0; i < sizeof(T); ++i) {
        at[i] = static_cast<char>(bits & 0xff);
        bits = static_cast<U>(bits >> 8);
    }
}

} // namespace

RecordWriter::RecordWriter(const SlotLayout& layout) : m_layout(layout) {
    // New entries start as NoValue, the variant's first alternative, which is how an unset
    // property ends up absent.
    m_values.resize(layout.schema.properties.size());
}

void RecordWriter::set(int index, StoredType type, Value value) {
    if (index < 0 || index >= m_values.size() || m_layout.schema.properties[index].type != type) {
        throw AppError(AppError::Kind::State,
                       QStringLiteral("Record writer: property %1 of %2 is not a %3")
                           .arg(index)
                           .arg(m_layout.schema.name, CollectionSchema::typeName(type)));
    }
    m_values[index] = std::move(value);
}

void RecordWriter::writeBool(int index, bool value) {
    set(index, StoredType::Bool, value);
}

void RecordWriter::writeLong(int index, std::optional<qint64> value) {
    set(index, StoredType::Long, value ? Value(*value) : Value(NoValue{}));
}

void RecordWriter::writeDouble(int index, double value) {
    set(index, StoredType::Double, value);
}

void RecordWriter::writeString(int index, const std::optional<QString>& value) {
    set(index, StoredType::String, value ? Value(value->toUtf8()) : Value(NoValue{}));
}

void RecordWriter::writeBytes(int index, const QByteArray& value) {
    set(index, StoredType::ByteList, value);
}

void RecordWriter::writeDateTime(int index, const QDateTime& value) {
    // Qt supplies milliseconds, so the last three digits of the stored microseconds are zero: 5 ms
    // becomes 5000.
    writeLong(index, value.isValid() ? std::optional<qint64>(value.toUTC().toMSecsSinceEpoch() * 1000)
                                     : std::nullopt);
}

QByteArray RecordWriter::finish() const {
    const quint32 fixedSize = m_layout.fixedSize;
    // The header has 16 bits for this size, so a larger one would be cut off and misread.
    if (fixedSize > std::numeric_limits<quint16>::max()) {
        throw AppError(AppError::Kind::State,
                       QStringLiteral("Record of %1: fixed part too large").arg(m_layout.schema.name));
    }
    // Summed in 64 bits so the limits below are tested on the true total; offsets and lengths in
    // the slots have only 32 bits.
    quint64 total = fixedSize;
    for (const Value& value : m_values) {
        if (const auto* bytes = std::get_if<QByteArray>(&value)) {
            total += static_cast<quint64>(bytes->size());
        }
    }
    if (total > std::numeric_limits<quint32>::max() ||
        total > quint64(std::numeric_limits<qsizetype>::max())) {
        throw AppError(AppError::Kind::State,
                       QStringLiteral("Record of %1 is too large to store").arg(m_layout.schema.name));
    }

    // Only the fixed part needs clearing: every dynamic byte is written below.
    QByteArray record(static_cast<qsizetype>(total), Qt::Uninitialized);
    char* data = record.data();
    std::memset(data, 0, fixedSize);
    putLittleEndian<quint16>(data, static_cast<quint16>(fixedSize));
    // Contents start right after the fixed part. With a fixed size of 18 and texts of 3 and 5
    // bytes, the offsets are 18 and 21 and the record has 26 bytes.
    quint32 dynamicOffset = fixedSize;
    for (int i = 0; i < m_values.size(); ++i) {
        char* slot = data + m_layout.offsets[i];
        const Value& value = m_values[i];
        switch (m_layout.schema.properties[i].type) {
        // Absence needs its own code, so false is 1 and true is 2, matching what the reader
        // expects.
        case StoredType::Bool:
            *slot = std::holds_alternative<bool>(value) ? (std::get<bool>(value) ? 2 : 1) : 0;
            break;
        case StoredType::Long:
            putLittleEndian<qint64>(slot, std::holds_alternative<qint64>(value)
                                              ? std::get<qint64>(value)
                                              : std::numeric_limits<qint64>::min());
            break;
        case StoredType::Double: {
            const double number =
                std::holds_alternative<double>(value) ? std::get<double>(value) : std::nan("");
            quint64 bits;
            std::memcpy(&bits, &number, sizeof bits);
            putLittleEndian<quint64>(slot, bits);
            break;
        }
        case StoredType::String:
        case StoredType::ByteList:
            // An absent value leaves the cleared slot at offset 0. An empty one still gets the
            // current offset with length 0, so the reader can tell them apart.
            if (const auto* bytes = std::get_if<QByteArray>(&value)) {
                const auto length = static_cast<quint32>(bytes->size());
                putLittleEndian<quint32>(slot, dynamicOffset);
                putLittleEndian<quint32>(slot + 4, length);
                if (length > 0) {
                    std::memcpy(data + dynamicOffset, bytes->constData(), length);
                }
                dynamicOffset += length;
            }
            break;
        }
    }
    return record;
}
