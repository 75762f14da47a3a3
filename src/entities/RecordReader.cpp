/*
 * Decodes stored records: a little-endian 16-bit fixed size, then slots, then the string and byte
 * contents the slots point to. The constructor checks the size header first, and the later bounds
 * checks rely on that value. Typed reads go through slot(), which checks index, type and bounds
 * and returns null when the record ends before the property. String and byte-list reads then
 * resolve an offset and length through dynamicRange(). The object only refers to the record and
 * layout, so both must outlive it.
 */
#include "entities/RecordReader.h"

#include "Utils/AppError.h"
#include "entities/LocalTimeOffsets.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

template <class T> T getLittleEndian(const char* at) {
    using U = std::make_unsigned_t<T>;
    // Bytes are folded in from the highest address down, in an unsigned type so the shifts are
    // well defined. The bytes 34 12 (hex) give 0x12, then 0x1234, whatever the host's byte order.
    U bits = 0;
    for (size_t i = sizeof(T); i-- > 0;) {
        bits = static_cast<U>((bits << 8) | static_cast<unsigned char>(at[i]));
    }
    return static_cast<T>(bits);
}

} // namespace

void throwDamagedRecord(const QString& what) {
    throw AppError(AppError::Kind::Format, QStringLiteral("The stored record is damaged: %1").arg(what));
}

quint32 RecordReader::fixedSizeOf(const char* header, quint64 recordSize, const QString& collection) {
    if (recordSize < 2) {
        throwDamagedRecord(
            QStringLiteral("%1 record of %2 bytes has no header").arg(collection).arg(recordSize));
    }
    const quint32 fixedSize = getLittleEndian<quint16>(header);
    // The size counts its own two header bytes, so 2 is the smallest valid value, meaning a record
    // with no slots.
    if (fixedSize < 2 || fixedSize > recordSize) {
        throwDamagedRecord(QStringLiteral("%1 record of %2 bytes claims a fixed part of %3 bytes")
                               .arg(collection)
                               .arg(recordSize)
                               .arg(fixedSize));
    }
    return fixedSize;
}

std::optional<std::pair<quint32, quint32>> RecordReader::dynamicRange(const char* fixedPart,
                                                                      quint32 fixedSize, quint64 recordSize,
                                                                      quint32 slotOffset,
                                                                      const QString& what) {
    if (slotOffset >= fixedSize) {
        return std::nullopt;
    }
    // The sum is widened to 64 bits so that a large slot offset cannot wrap round and pass the
    // check.
    if (quint64(slotOffset) + 8 > fixedSize) {
        throwDamagedRecord(QStringLiteral("the slot of %1 crosses the end of the fixed part").arg(what));
    }
    const auto offset = getLittleEndian<quint32>(fixedPart + slotOffset);
    const auto length = getLittleEndian<quint32>(fixedPart + slotOffset + 4);
    // Offset 0 would be the header itself, so it is free to mean "no value". An empty value
    // differs from it by having a real offset with length 0.
    if (offset == 0) {
        return std::nullopt;
    }
    // Content must start after the fixed part and may end exactly at the record's end. With a
    // fixed part of 18 and a record of 20 bytes, offset 18 with length 2 passes and length 3
    // throws.
    if (offset < fixedSize || quint64(offset) + length > recordSize) {
        throwDamagedRecord(QStringLiteral("the content of %1 lies outside the record").arg(what));
    }
    return std::pair{offset, length};
}

RecordReader::RecordReader(const QByteArray& record, const SlotLayout& layout, LocalTimeOffsets* localTimes)
    : m_record(record), m_layout(layout), m_localTimes(localTimes),
      m_fixedSize(fixedSizeOf(record.constData(), quint64(record.size()), layout.schema.name)) {}

// Returns null for a slot the record is too old to hold, so callers must test the result before
// decoding. A type mismatch is a caller's error and throws State, while a bad index or damaged
// data throws Format.
const char* RecordReader::slot(int index, StoredType type) const {
    if (index < 0 || index >= m_layout.schema.properties.size()) {
        throw AppError(AppError::Kind::Format, QStringLiteral("Illegal propertyIndex"));
    }
    if (m_layout.schema.properties[index].type != type) {
        throw AppError(AppError::Kind::State,
                       QStringLiteral("Record reader: property %1 of %2 is not a %3")
                           .arg(index)
                           .arg(m_layout.schema.name, CollectionSchema::typeName(type)));
    }
    const quint32 offset = m_layout.offsets[index];
    if (offset >= m_fixedSize) {
        return nullptr;
    }
    if (offset + quint32(CollectionSchema::slotSize(type)) > m_fixedSize) {
        throwDamagedRecord(QStringLiteral("the slot of %1.%2 crosses the end of the fixed part")
                               .arg(m_layout.schema.name, m_layout.schema.properties[index].name));
    }
    return m_record.constData() + offset;
}

bool RecordReader::readBool(int index) const {
    const char* at = slot(index, StoredType::Bool);
    if (!at) {
        return false;
    }
    // The byte has three states: 0 for no value, 1 for false and 2 for true. The first two both
    // read as false.
    switch (*at) {
    case 0:
    case 1:
        return false;
    case 2:
        return true;
    default:
        throwDamagedRecord(QStringLiteral("%1.%2 holds %3, not a Bool")
                               .arg(m_layout.schema.name, m_layout.schema.properties[index].name)
                               .arg(int(static_cast<unsigned char>(*at))));
    }
}

std::optional<qint64> RecordReader::readLong(int index) const {
    const char* at = slot(index, StoredType::Long);
    if (!at) {
        return std::nullopt;
    }
    const auto value = getLittleEndian<qint64>(at);
    // The lowest 64-bit value marks an absent Long, so that number itself cannot be read back as
    // data.
    if (value == std::numeric_limits<qint64>::min()) {
        return std::nullopt;
    }
    return value;
}

double RecordReader::readDouble(int index) const {
    const char* at = slot(index, StoredType::Double);
    if (!at) {
        return std::nan("");
    }
    const auto bits = getLittleEndian<quint64>(at);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::optional<QByteArray> RecordReader::readBytes(int index) const {
    // Strings and byte lists share one slot form, so either type is accepted. A bad index falls
    // back to ByteList here only to avoid indexing the list; slot() then throws for it.
    const StoredType type = (index >= 0 && index < m_layout.schema.properties.size())
                                ? m_layout.schema.properties[index].type
                                : StoredType::ByteList;
    if (type != StoredType::String && type != StoredType::ByteList) {
        slot(index, StoredType::ByteList); // throws the type error
    }
    if (!slot(index, type)) {
        return std::nullopt;
    }
    const auto range =
        dynamicRange(m_record.constData(), m_fixedSize, quint64(m_record.size()), m_layout.offsets[index],
                     m_layout.schema.name + QLatin1Char('.') + m_layout.schema.properties[index].name);
    if (!range) {
        return std::nullopt;
    }
    return m_record.mid(range->first, range->second);
}

std::optional<QString> RecordReader::readString(int index) const {
    // Called only for its checks: readBytes alone would also accept a ByteList property and decode
    // its bytes as text.
    slot(index, StoredType::String);
    const std::optional<QByteArray> bytes = readBytes(index);
    if (!bytes) {
        return std::nullopt;
    }
    return QString::fromUtf8(*bytes);
}

QDateTime RecordReader::readDateTime(int index) const {
    // For -1500 microseconds the quotient is -1 and the remainder -500, so the result is -2 ms;
    // plain division would give -1.
    const qint64 micros = readLong(index).value_or(0);
    // Floor division keeps instants before the epoch on the right millisecond.
    const qint64 millis = micros / 1000 - ((micros % 1000) < 0 ? 1 : 0);
    if (m_localTimes != nullptr) {
        return m_localTimes->toLocal(millis);
    }
    return QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC).toLocalTime();
}

QVariant RecordReader::readProperty(int index) const {
    if (index < 0 || index >= m_layout.schema.properties.size()) {
        throw AppError(AppError::Kind::Format, QStringLiteral("Illegal propertyIndex"));
    }
    switch (m_layout.schema.properties[index].type) {
    case StoredType::Bool:
        return readBool(index);
    // Long comes back as the plain number, even where the property holds a date-time, because the
    // schema has no separate type for one.
    case StoredType::Long: {
        const auto value = readLong(index);
        return value ? QVariant(*value) : QVariant();
    }
    case StoredType::Double:
        return readDouble(index);
    case StoredType::String: {
        const auto value = readString(index);
        return value ? QVariant(*value) : QVariant();
    }
    case StoredType::ByteList: {
        const auto value = readBytes(index);
        return value ? QVariant(*value) : QVariant();
    }
    }
    return {};
}
