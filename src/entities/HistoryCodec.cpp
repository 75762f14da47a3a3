/*
 * Packs a History record into bytes and unpacks it, addressing each value by its property index in
 * the schema. The schema's order and the Property enum must therefore agree, and a new field needs
 * a place in both as well as in write() and read(). The id is not among the bytes, so the caller
 * hands it to read() separately.
 */
#include "entities/HistoryCodec.h"

#include "entities/RecordId.h"
#include "entities/RecordReader.h"
#include "entities/RecordWriter.h"

const CollectionSchema& HistoryCodec::schema() {
    // Sorted by name, from isSynced at 0 to totalPest at 6, in step with the enum. A property
    // inserted in between shifts all later indexes, so the enum has to gain its entry at the same
    // position.
    static const CollectionSchema schema{QStringLiteral("History"),
                                         {
                                             {QStringLiteral("isSynced"), StoredType::Bool},
                                             {QStringLiteral("scanName"), StoredType::String},
                                             {QStringLiteral("timestamp"), StoredType::Long},
                                             {QStringLiteral("totalAbiotic"), StoredType::Long},
                                             {QStringLiteral("totalConditionsCount"), StoredType::Long},
                                             {QStringLiteral("totalDiseased"), StoredType::Long},
                                             {QStringLiteral("totalPest"), StoredType::Long},
                                         }};
    return schema;
}

QByteArray HistoryCodec::write(const History& history, const SlotLayout& layout) {
    RecordWriter writer(layout);
    writer.writeBool(IsSynced, history.isSynced);
    writer.writeString(ScanName, history.scanName);
    writer.writeDateTime(Timestamp, history.timestamp);
    writer.writeLong(TotalAbiotic, history.totalAbiotic);
    writer.writeLong(TotalConditionsCount, history.totalConditionsCount);
    writer.writeLong(TotalDiseased, history.totalDiseased);
    writer.writeLong(TotalPest, history.totalPest);
    return writer.finish();
}

History HistoryCodec::read(std::optional<qint64> id, const QByteArray& record, const SlotLayout& layout,
                           LocalTimeOffsets* localTimes) {
    const RecordReader reader(record, layout, localTimes);
    History history;
    history.id = id;
    history.isSynced = reader.readBool(IsSynced);
    // An absent string reads as empty, so the two cannot be told apart afterwards.
    history.scanName = reader.readString(ScanName).value_or(QString());
    history.timestamp = reader.readDateTime(Timestamp);
    // A count missing from an older record reads as zero.
    history.totalAbiotic = reader.readLong(TotalAbiotic).value_or(0);
    history.totalConditionsCount = reader.readLong(TotalConditionsCount).value_or(0);
    history.totalDiseased = reader.readLong(TotalDiseased).value_or(0);
    history.totalPest = reader.readLong(TotalPest).value_or(0);
    return history;
}

QVariant HistoryCodec::readProperty(const QByteArray& record, const SlotLayout& layout, int propertyIndex) {
    const RecordReader reader(record, layout);
    // The schema holds the timestamp as a Long, so it is read as a date-time here to match what
    // read() puts into the record. This reader is made without shared local time offsets.
    if (propertyIndex == Timestamp) {
        return reader.readDateTime(Timestamp);
    }
    return reader.readProperty(propertyIndex);
}

std::optional<qint64> HistoryCodec::getId(const History& history) {
    return storedIdOf(history.id);
}

void HistoryCodec::setId(History& history, qint64 id) {
    // Changes the object in memory only; write() leaves the id out, so the record's bytes stay the
    // same.
    history.id = id;
}
